// placeholder until the directory has sources
namespace { [[maybe_unused]] int unused_gif = 0; }
