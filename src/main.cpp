// palimar: the command line of the machine (options only), then the program.
#include "driver/driver.h"

int main() { return 0; }
