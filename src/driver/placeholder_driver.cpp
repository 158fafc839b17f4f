// placeholder until the directory has sources
namespace { [[maybe_unused]] int unused_driver = 0; }
