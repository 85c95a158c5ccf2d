#include "tournament/own_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace {

// Runs in a scratch directory: names are compared against the files there.
class OwnFiles : public ScratchDirTest {};

TEST_F(OwnFiles, BothModesFilesAndTheCommandFile) {
  EXPECT_EQ(own_file_names("my.txt"),
            (std::vector<std::string>{"scores.txt", "c.exe", "L", "crobots.exe", "patch.dat",
                                      "scores.html", "scores.csv", "scores-pairs.html",
                                      "scores-pairs.csv", "incontri.dat", "torneo.log", "f2f.dat",
                                      "f2f.log", "my.txt"}));
  EXPECT_EQ(temporary_stems(),
            (std::vector<std::string>{"incontri.dat", "f2f.dat", "c.exe", "scores.html",
                                      "scores.csv", "scores-pairs.html", "scores-pairs.csv"}));
}

TEST_F(OwnFiles, RobotOfSwitchR) {
  write_whole("scores.txt", "old\n");
  std::filesystem::create_symlink("scores.txt", "alias.r");
  struct Case {
    const char* robot;  // nullptr: no -r
    std::string refusal;
  } cases[] = {
      {nullptr, ""},
      {"champ.r", ""},
      {"robots/champ.r", ""},
      {"", ""},  // no name: refused where the command file's missing names are
      {"my champ.r", "Il robot dello switch -r non puo' avere spazi nel nome: my champ.r\n"},
      {"champ.r\n", "Il robot dello switch -r non puo' avere spazi nel nome: champ.r\n\n"},
      {"c.exe",
       "Lo switch -r=c.exe indica il file c.exe, che VORLANE usa: scegliere un altro "
       "robot\n"},
      {"alias.r",
       "Lo switch -r=alias.r indica il file scores.txt, che VORLANE usa: scegliere un "
       "altro robot\n"},
      {"list.txt",
       "Lo switch -r=list.txt indica il file list.txt, che VORLANE usa: scegliere un "
       "altro robot\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.robot ? c.robot : "no -r");
    Tournament t;
    if (c.robot) {
      t.roster[0] = std::string(c.robot) + " ";
      t.switch_robot_given = true;
    }
    EXPECT_EQ(robot_switch_refusal(t, "list.txt"), c.refusal);
  }
}

TEST_F(OwnFiles, UpdateFileOfOptionD) {
  std::filesystem::create_directory("robots");
  write_whole("robots/b.r", "");
  struct Case {
    std::string file;
    std::string message;  // "": accepted
  } cases[] = {
      {"", ""},
      {"standings.txt", ""},
      {" standings.txt ", ""},
      {"/dev/null", ""},
      {"robots/b.r2", ""},
      {"scores.txt",
       "L'opzione D=scores.txt indica il file scores.txt, che VORLANE usa: "
       "scegliere un altro nome\n"},
      {"./robots/../L",
       "L'opzione D=./robots/../L indica il file L, che VORLANE usa: scegliere "
       "un altro nome\n"},
      {"list.txt",
       "L'opzione D=list.txt indica il file list.txt, che VORLANE usa: scegliere un "
       "altro nome\n"},
      {"robots/b.r",
       "L'opzione D=robots/b.r indica il file robots/b.r, che VORLANE usa: "
       "scegliere un altro nome\n"},
      {"a.r", "L'opzione D=a.r indica il file a.r, che VORLANE usa: scegliere un altro nome\n"},
      {"up\rdate",
       "L'opzione D= contiene un ritorno carrello, che il salvataggio non puo' "
       "conservare\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_whole("c.exe", "engine");
    Tournament t;
    t.robot_count = 2;
    t.roster[0] = "a.r ";
    t.roster[1] = "robots/b.r ";
    t.update_file = c.file;
    int status = 0;
    std::string out = run_captured([&] { refuse_unsafe_update_file(t, "list.txt"); }, status);
    EXPECT_EQ(out, c.message);
    EXPECT_EQ(status, c.message.empty() ? -1 : 255);
    EXPECT_EQ(exists("c.exe"), c.message.empty()) << "a refusal is a fatal stop";
  }
}

}  // namespace
