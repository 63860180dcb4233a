// Runs the front end as the host's entry would, with a program path and
// arguments given as strings, for the tests that drive whole runs.
#ifndef KESTRA_RUN_ARGS_H
#define KESTRA_RUN_ARGS_H

#include "driver.h"
#include "run_state.h"

#include <string>
#include <vector>

inline int run_with_args(run_state *state, const std::string &program,
                         const std::vector<std::string> &args) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    return kestra_run(state, static_cast<int>(words.size()), argv.data());
}

#endif
