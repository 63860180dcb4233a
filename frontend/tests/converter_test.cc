// The two converter runs over the fake host: texts, echo and failures.
#include "converter.h"
#include "fake_host.h"
#include "host.h"
#include "plan.h"
#include "run_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The -p run goes with db_type and the -l run with db_inst. The closing newline is part of the
// command, so it also appears in the echo and in the messages.
const std::string first_text = "D:\\MIGRATE\\TARVO -p E:\\PROJECTS\\PUMPS 300 "
                               "F:\\NETWORK\\PUMPS\\db_type\n";
const std::string second_text = "D:\\MIGRATE\\TARVO -l E:\\PROJECTS\\PUMPS 300 "
                                "F:\\NETWORK\\PUMPS\\db_inst\n";

class Converter : public ::testing::Test {
  protected:
    run_state state{};
    bool planned = false; // the plan holds the texts of the values set

    void SetUp() override {
        fake::reset();
        set("D:\\MIGRATE\\", "E:\\PROJECTS\\PUMPS", "300", "F:\\NETWORK\\PUMPS");
    }

    void set(const std::string &program, const std::string &source, const std::string &revision,
             const std::string &target) {
        std::strcpy(state.program_dir, program.c_str());
        std::strcpy(state.source_dir, source.c_str());
        std::strcpy(state.revision, revision.c_str());
        std::strcpy(state.target_dir, target.c_str());
        std::strcpy(state.type_db_dir, (target + "\\db_type").c_str());
        std::strcpy(state.inst_db_dir, (target + "\\db_inst").c_str());
        planned = false; // the commands are formed again from these
    }

    // Both runs, each only while failed is clear, as the driver calls them.
    void run_both() {
        if (!planned)
            plan_run(&state);
        planned = true;
        if (!state.failed)
            run_converter(&state, DB_TYPE);
        if (!state.failed)
            run_converter(&state, DB_INST);
    }
};

TEST_F(Converter, TheTwoTextsOfTheExample) {
    fake::push_command_results(0, 2);
    run_both();
    EXPECT_EQ(fake::commands(), (std::vector<std::string>{first_text, second_text}));
    EXPECT_EQ(fake::output(), "");
    EXPECT_EQ(state.failed, 0);
    EXPECT_EQ(state.exit_status, EXIT_DONE);
    // Each run carries the plan's text, the one the check measured.
    EXPECT_STREQ(state.converter_text[DB_TYPE], first_text.c_str());
    EXPECT_STREQ(state.converter_text[DB_INST], second_text.c_str());
}

TEST_F(Converter, VerboseEchoesEachTextOnceBeforeItsRun) {
    state.verbose = 1;
    planned = false;
    fake::push_command_results(0, 2);
    run_both();
    EXPECT_EQ(fake::output(), first_text + second_text);
    std::vector<std::string> order;
    for (const fake::Call &c : fake::calls())
        if (c.service == "write" || c.service == "run_command")
            order.push_back(c.service + ":" + c.arg);
    EXPECT_EQ(order,
              (std::vector<std::string>{"write:" + first_text, "run_command:" + first_text,
                                        "write:" + second_text, "run_command:" + second_text}));
}

TEST_F(Converter, PercentSignIsEchoedAndRunUnchanged) {
    set("D:\\M%s\\", "E:\\100%", "3%d", "F:\\N%n");
    state.verbose = 1;
    planned = false;
    fake::push_command_results(0, 2);
    run_both();
    std::string text = "D:\\M%s\\TARVO -p E:\\100% 3%d F:\\N%n\\db_type\n";
    EXPECT_EQ(fake::commands()[0], text);
    EXPECT_EQ(fake::output().substr(0, text.size()), text);
}

TEST_F(Converter, FirstRunThatCannotStartSkipsTheSecond) {
    fake::push_command_result(-1);
    run_both();
    EXPECT_EQ(fake::commands(), std::vector<std::string>{first_text});
    EXPECT_EQ(fake::output(), "'" + first_text + "' failed.\n");
    EXPECT_EQ(fake::errors(),
              "kestra: TARVO could not be started: fake run_command failed: " + first_text + "\n");
    EXPECT_EQ(state.failed, 1);
    EXPECT_EQ(state.exit_status, EXIT_DONE); // `failed` alone says it; the driver's status follows
}

// Any status but 0 is a failure, 1 (the commonest) as much as the rest;
// the reason names the database the run failed on.
TEST_F(Converter, FirstRunEndedNonZeroTheSecondStillRuns) {
    for (int status : {1, 3, 2, 255}) {
        SCOPED_TRACE(status);
        state = run_state{};
        SetUp();
        fake::push_command_result(status);
        fake::push_command_result(0);
        run_both();
        const std::string s = std::to_string(status);
        EXPECT_EQ(fake::commands(), (std::vector<std::string>{first_text, second_text}));
        EXPECT_EQ(fake::output(), "'" + first_text + "' ended with exit status " + s + ".\n");
        EXPECT_EQ(fake::errors(), "kestra: TARVO ended with exit status " + s +
                                      " on the database F:\\NETWORK\\PUMPS\\db_type; its own "
                                      "messages say why\n");
        EXPECT_EQ(state.failed, 0);
        EXPECT_EQ(state.exit_status, EXIT_FAILED);
    }
}

// A run that a signal ended is said to be so, by the signal's number and
// name; one that exited with 137 itself, or whose end the host cannot
// tell, by its status.  The line on standard output gives the status in
// every case.
TEST_F(Converter, RunEndedByASignalIsToldFromAnExitStatus) {
    fake::push_command_signal(9, "SIGKILL, \"Killed\"");
    fake::push_command_result(137);
    run_both();
    EXPECT_EQ(fake::output(), "'" + first_text + "' ended with exit status 137.\n'" + second_text +
                                  "' ended with exit status 137.\n");
    EXPECT_EQ(fake::errors(),
              "kestra: TARVO was ended by signal 9 (SIGKILL, \"Killed\") on the database "
              "F:\\NETWORK\\PUMPS\\db_type, not by an exit status of its own: it did not finish "
              "its work\n"
              "kestra: TARVO ended with exit status 137 on the database "
              "F:\\NETWORK\\PUMPS\\db_inst; its own messages say why\n");
    EXPECT_EQ(state.failed, 0);
    EXPECT_EQ(state.exit_status, EXIT_FAILED);

    state = run_state{};
    SetUp();
    fake::push_command_signal(15, "SIGTERM, \"Terminated\"");
    fake::push_command_result(0);
    fake::fail_call("command_signal", 1);
    run_both();
    EXPECT_EQ(fake::errors(), "kestra: TARVO ended with exit status 143 on the database "
                              "F:\\NETWORK\\PUMPS\\db_type; its own messages say why\n");
}

// Both runs ending with the same status say two different lines: each
// names its own database.
TEST_F(Converter, EachFailedRunNamesItsDatabase) {
    fake::push_command_result(3);
    fake::push_command_result(3);
    run_both();
    EXPECT_EQ(fake::errors(), "kestra: TARVO ended with exit status 3 on the database "
                              "F:\\NETWORK\\PUMPS\\db_type; its own messages say why\n"
                              "kestra: TARVO ended with exit status 3 on the database "
                              "F:\\NETWORK\\PUMPS\\db_inst; its own messages say why\n");
    EXPECT_EQ(state.exit_status, EXIT_FAILED);
}

// A table the host cannot hand to a child, as the real host refuses it:
// the run cannot start, and the reason says why.
TEST_F(Converter, EnvironmentOverTheHostsLimitCannotStart) {
    // Two entries within the limit of one, a byte over the block's together.
    const std::string a = "A=" + std::string(fake::kMaxEnvEntry - 2, 'a');
    // Each entry takes one byte more for its terminator, and the block one more at its end. With a
    // of n characters, b has limit - n - 2, so the sum is (n + 1) + (limit - n - 1) + 1 = limit +
    // 1, the figure in the message.
    const std::string b = "B=" + std::string(fake::kMaxEnvBlock - a.size() - 4, 'b');
    fake::set_env({a, b});
    fake::push_command_results(0, 2);
    run_both();
    EXPECT_EQ(state.failed, 1);
    EXPECT_EQ(fake::output(), "'" + first_text + "' failed.\n");
    EXPECT_EQ(fake::errors(), "kestra: TARVO could not be started: the environment is " +
                                  std::to_string(fake::kMaxEnvBlock + 1) +
                                  " bytes, over the limit of " +
                                  std::to_string(fake::kMaxEnvBlock) + "\n");
}

TEST_F(Converter, OnlySecondRunCannotStart) {
    fake::push_command_result(0);
    fake::push_command_result(-1);
    run_both();
    EXPECT_EQ(fake::output(), "'" + second_text + "' failed.\n");
    EXPECT_EQ(state.failed, 1);
    EXPECT_EQ(state.exit_status, EXIT_DONE); // `failed` alone says it; the driver's status follows
}

TEST_F(Converter, FailedOnArrivalRunsAndSaysNothing) {
    state.failed = 1;
    run_converter(&state, DB_TYPE);
    EXPECT_TRUE(fake::calls().empty());
    EXPECT_EQ(fake::output(), "");
    EXPECT_EQ(fake::errors(), "");
}

TEST_F(Converter, ValuesOf107CharactersGiveA119CharacterText) {
    // 38 + 31 + 9 + 29 = 107.
    set("D:\\" + std::string(34, 'P') + "\\", "E:\\" + std::string(28, 'S'), "123456789",
        "F:\\" + std::string(18, 'T'));
    fake::push_command_results(0, 2);
    run_both();
    ASSERT_EQ(fake::commands().size(), 2u);
    // To the 107 characters come TARVO (5), the option with its blanks (4), the two blanks around
    // the revision (2) and the newline (1): 107 + 12 = 119.
    EXPECT_EQ(fake::commands()[0].size(), 119u);
    EXPECT_EQ(fake::output(), "");
}

TEST_F(Converter, OverlongTextIsReportedWhole) {
    std::string source = "E:\\" + std::string(76, 'S');
    set("D:\\MIGRATE\\", source, "300", "F:\\NETWORK\\PUMPS");
    run_both(); // the fake host refuses it as the real one does
    std::string text = "D:\\MIGRATE\\TARVO -p " + source + " 300 F:\\NETWORK\\PUMPS\\db_type\n";
    // The text has 16 + 4 + 79 + 5 + 24 + 1 = 129 characters. If the host's limit rose that far
    // there would be no refusal to test, and the test stops here.
    ASSERT_GT(text.size(), host_max_command());
    EXPECT_EQ(fake::output(), "'" + text + "' failed.\n");
    EXPECT_EQ(state.failed, 1);
}

TEST_F(Converter, ValuesWithBlanksOrEmptyAreOneWordEach) {
    set("C:\\Program Files\\KESTRA\\", "E:\\MY PROJ", "", "F:\\NET");
    fake::push_command_results(0, 2);
    run_both();
    // Quotes go round the joined program path, TARVO included. The empty revision becomes a pair
    // of quotes that keeps its place; without them the target would move up into it. Words without
    // blanks stay bare.
    EXPECT_EQ(fake::commands()[0],
              "\"C:\\Program Files\\KESTRA\\TARVO\" -p \"E:\\MY PROJ\" \"\" F:\\NET\\db_type\n");
}

TEST_F(Converter, DoubleQuoteCountsAsCannotStart) {
    set("D:\\MIGRATE\\", "E:\\A\"B", "300", "F:\\NET");
    state.verbose = 1;
    planned = false;
    run_both();
    std::string text = "D:\\MIGRATE\\TARVO -p E:\\A\"B 300 F:\\NET\\db_type\n";
    EXPECT_TRUE(fake::commands().empty());
    EXPECT_EQ(fake::output(), text + "'" + text + "' failed.\n");
    EXPECT_EQ(state.failed, 1);
    EXPECT_EQ(state.exit_status, EXIT_DONE); // `failed` alone says it; the driver's status follows
}

} // namespace
