// The check (--check): each named file walked once by the inspection walk with the rules
// looking at its records and the code loop's figures (no rasters).
#include <cstdio>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "inspect/inspect.h"

namespace driver {

void turn_check_on(inspect::Inspection& ins, const inspect::CheckOptions& options) {
    ins.check_on = true;
    ins.check_options = options;
}

bool check_findings(platform::Machine& m, const std::string& name, std::vector<inspect::Finding>& findings,
                    std::FILE* err) {
    inspect::Inspection ins;
    turn_check_on(ins, {.gather = &findings});
    return run_inspection(m, {name}, ins, err, err) != 2;
}

int run_check(platform::Machine& m, const std::vector<std::string>& names, const inspect::CheckOptions& options,
              std::FILE* out, std::FILE* err) {
    inspect::Inspection ins;
    inspect::CheckOptions streamed = options;
    streamed.out = out;
    turn_check_on(ins, streamed);
    return run_inspection(m, names, ins, out, err);
}

}  // namespace driver
