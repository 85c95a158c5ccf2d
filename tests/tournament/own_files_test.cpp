#include "tournament/own_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace {

// Runs in a scratch directory: names are compared against the files there.
class OwnFiles : public ScratchDirTest {};

TEST_F(OwnFiles, BothModesFilesAndTheCommandFile) {
  EXPECT_EQ(
      own_file_names("my.txt"),
      (std::vector<std::string>{"scores.txt", "scores.html", "scores.csv", "scores-pairs.html",
                                "scores-pairs.csv", "c.exe", "L", "crobots.exe", "patch.dat",
                                "incontri.dat", "torneo.log", "f2f.dat", "f2f.log", "my.txt"}));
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
      {"scores.html",
       "Lo switch -r=scores.html indica il file scores.html, che VORLANE usa: scegliere un "
       "altro robot\n"},
      {"./f2f.dat.tmp31",
       "Lo switch -r=./f2f.dat.tmp31 indica il file f2f.dat.tmp31, che VORLANE usa: "
       "scegliere un altro robot\n"},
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

TEST_F(OwnFiles, NamesThatLeadToOneOfVorlanesFiles) {
  std::filesystem::create_directory("robots");
  std::filesystem::create_directory(".vorlane-runs.a1B2c3");
  write_whole("patch.dat", "patch");
  std::filesystem::create_symlink("../patch.dat", "robots/linked.r");
  // Links to files not there (yet) lead where a file made through them would go.
  std::filesystem::create_symlink("../scores.csv", "robots/csv.r");
  std::filesystem::create_symlink("../incontri.dat.tmp5", "robots/tmp.r");
  std::filesystem::create_symlink("..", "robots/up");
  write_whole("c.exe", "engine");
  write_whole("plain.r", "robot");
  std::filesystem::create_symlink("patch.dat", "plainlink.r");
  struct Case {
    std::string name;
    std::string own;  // "": none of ours
  } cases[] = {
      {"c.exe", "c.exe"},
      {"L", "L"},
      {"./L", "L"},
      {"robots/../L", "L"},
      {"robots/up/L", "L"},
      {"scores.txt", "scores.txt"},
      {"scores.html", "scores.html"},
      {"scores.csv", "scores.csv"},
      {"crobots.exe", "crobots.exe"},
      {"robots/linked.r", "patch.dat"},
      {"robots/csv.r", "scores.csv"},
      {"torneo.log", "torneo.log"},
      {"f2f.log", "f2f.log"},
      {"incontri.dat", "incontri.dat"},
      {"f2f.dat", "f2f.dat"},
      {"list.txt", "list.txt"},
      {"incontri.dat.tmp4242", "incontri.dat.tmp4242"},
      {"robots/tmp.r", "incontri.dat.tmp5"},
      {"c.exe.tmp1", "c.exe.tmp1"},
      {"scores.html.tmp99", "scores.html.tmp99"},
      {"scores.csv.tmp8", "scores.csv.tmp8"},
      {".vorlane-runs.a1B2c3", ".vorlane-runs.a1B2c3"},
      {".vorlane-runs.zzzzzz/17", ".vorlane-runs.zzzzzz/17"},
      {"./.vorlane-runs.a1B2c3/made-by-vorlane", ".vorlane-runs.a1B2c3/made-by-vorlane"},
      {"champ.r", ""},
      {"robots/L", ""},
      {"robots/c.exe", ""},
      {"robots/.vorlane-runs.a1B2c3/0", ""},
      {".vorlane-runs.toolong/0", ""},
      {"incontri.dat.tmp", ""},
      {"incontri.dat.tmp12x", ""},
      {"robots/incontri.dat.tmp5", ""},
      {"scores.txt.bak", ""},
      {"rob.txt", ""},  // the command file is list.txt
      {"../L", ""},
      {"/L", ""},
  };
  // A name at a time, and a roster's worth with the folder read once; then once more with a
  // file of ours that has a second name, and so must be looked up by identity.
  for (const bool linked : {false, true}) {
    if (linked) std::filesystem::create_hard_link("c.exe", "second.r");
    for (const std::size_t roster : {std::size_t{0}, std::size(cases)}) {
      const OwnFilePlaces own = own_file_places("list.txt", roster);
      EXPECT_EQ(own.listed, roster > 0 && !linked);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (roster > 0 ? ", the folder read once" : ""));
        EXPECT_EQ(own_file_named(c.name, own), c.own);
      }
      EXPECT_EQ(own_file_named("second.r", own), linked ? "c.exe" : "");
      EXPECT_EQ(own_file_named("plainlink.r", own), "patch.dat");
      EXPECT_EQ(own_file_named("plain.r", own), "");
    }
  }
}

TEST_F(OwnFiles, RobotsOfTheRosterThatAreVorlanesFiles) {
  struct Case {
    bool switch_robot;
    std::vector<std::string> roster;
    std::string message;  // "": accepted
  } cases[] = {
      {false, {"a.r", "b.r"}, ""},
      {false, {"a.r", ""}, ""},  // a missing name is refused elsewhere
      {false,
       {"a.r", "L"},
       "Il robot L indica il file L, che VORLANE usa: scegliere un altro robot\n"},
      {false,
       {"c.exe", "./scores.txt"},
       "Il robot c.exe indica il file c.exe, che VORLANE usa: scegliere un altro robot\n"},
      {false,
       {"a.r", "./scores.txt"},
       "Il robot ./scores.txt indica il file scores.txt, che VORLANE usa: scegliere un altro "
       "robot\n"},
      {true,
       {"scores.csv", "a.r"},
       "Lo switch -r=scores.csv indica il file scores.csv, che VORLANE usa: scegliere un altro "
       "robot\n"},
      {true,
       {"a.r", "list.txt"},
       "Il robot list.txt indica il file list.txt, che VORLANE usa: scegliere un altro robot\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_whole("c.exe", "engine");
    Tournament t;
    t.robot_count = static_cast<int>(c.roster.size());
    for (std::size_t i = 0; i < c.roster.size(); ++i) t.roster[i] = c.roster[i] + " ";
    t.switch_robot_given = c.switch_robot;
    int status = 0;
    std::string out = run_captured([&] { refuse_own_file_robots(t, "list.txt"); }, status);
    EXPECT_EQ(out, c.message);
    EXPECT_EQ(status, c.message.empty() ? -1 : 255);
    EXPECT_EQ(exists("c.exe"), c.message.empty()) << "a refusal is a fatal stop";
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
