// petrinet-inspect mcc DIR EXAMINATION: the contest's answers for an
// instance folder, one line a formula.
#include <algorithm>
#include <thread>

#include "companion/modes.h"
#include "mcc/runner.h"
#include "net/output.h"

int RunMcc(const ModeArgs& args) {
    // Both operands are required: DIR has no default file here, and exactly one further operand
    // must follow it.
    if (!args.pathGiven || args.extra.size() != 1) {
        std::string list;
        for (const std::string& name : Examinations()) list += (list.empty() ? "" : ", ") + name;
        WriteLine("petrinet-inspect: mcc DIR EXAMINATION expected; the examinations: " + list);
        return 2;
    }
    ExaminationOptions options;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, which then counts as one core. The cap is applied in 64
    // bits before narrowing: 5000 becomes 1024, while 0 passes through to be refused below.
    options.m_threads = static_cast<size_t>(std::min<uint64_t>(args.Count("--threads", cores > 0 ? cores : 1), 1024));
    if (options.m_threads == 0) {
        WriteLine("petrinet-inspect: --threads: from 1 to 1024 expected");
        return 2;
    }
    options.m_maxStates = args.Count("--max-states", 0);
    if (args.Has("--max-seconds")) options.m_maxSeconds = args.Seconds("--max-seconds", 0);
    options.m_showFormulas = args.Has("--show-formulas");
    // The examination's name is passed on unchecked here, and the result is the exit status.
    return RunExamination(args.path, args.extra[0], options);
}
