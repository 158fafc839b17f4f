// Temporary stand-ins until the driver lands.
#include "driver/driver.h"

namespace driver {
int run_program(platform::Machine&) { return 0; }
}  // namespace driver
