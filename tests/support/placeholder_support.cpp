// placeholder
namespace { [[maybe_unused]] int unused_support = 0; }
