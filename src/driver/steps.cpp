// The step loop of one file: each step returns the step that follows it.
#include "driver/driver.h"

namespace driver {

Step run_step(Program& p, Step s) {
    switch (s) {
    case Step::BlockLoop: return gif::block_loop(p);
    case Step::ImageDescriptor: return gif::read_image_descriptor(p);
    case Step::ModeMenu: return view::mode_menu(p);
    case Step::DecodeImage: return decode::decode_image_step(p);
    case Step::AfterImage: return view::after_image(p);
    case Step::AwaitCommand: return view::await_command(p);
    case Step::Redisplay: return view::redisplay(p);
    case Step::EndFile: return view::end_file(p);
    case Step::CloseFile: return view::close_file(p);
    case Step::Done: return Step::Done;
    }
    return Step::Done;
}

void run_file(Program& p) {
    Step s = gif::read_gif_header(p);
    if (s == Step::BlockLoop) gif::start_walk(p);
    while (s != Step::Done) s = run_step(p, s);
}

}  // namespace driver
