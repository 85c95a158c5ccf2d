// The language of what VORLANE shows follows the locale, as in every gettext program: English
// where it asks for English, the Italian texts byte for byte otherwise; the files stay in Italian.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>

#include "e2e/harness.h"

namespace {

constexpr const char* kLocaleVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

/// A locale: the variables set for the runs, every other one of kLocaleVariables unset.
struct Locale {
  const char* title;
  std::map<std::string, std::string> variables;
};

/// English on a fresh Debian, which has no English locale generated: LANGUAGE in C.UTF-8.
const Locale kEnglish = {"English", {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en"}}};
/// No locale set at all: the Italian the other tests compare.
const Locale kNone = {"no locale", {}};
/// Locales that must leave everything as with none: LANGUAGE counts for nothing in C and POSIX,
/// and Italian has no catalogue.
const Locale kItalianLocales[] = {
    {"C with LANGUAGE=en", {{"LC_ALL", "C"}, {"LANGUAGE", "en"}}},
    {"POSIX with LANGUAGE=en", {{"LC_MESSAGES", "POSIX"}, {"LANGUAGE", "en"}}},
    {"C.UTF-8 without LANGUAGE", {{"LANG", "C.UTF-8"}}},
    {"Italian asked for", {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "it"}}},
};

/// Sets a locale for the runs started while it lives; puts the variables back after.
class InLocale {
 public:
  explicit InLocale(const Locale& locale) {
    for (const char* name : kLocaleVariables) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
    for (const auto& [name, value] : locale.variables) setenv(name.c_str(), value.c_str(), 1);
  }
  ~InLocale() {
    for (const char* name : kLocaleVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;

 private:
  std::map<std::string, std::string> saved_;
};

/// What a path through VORLANE showed, and the files it left.
struct Transcript {
  std::string out;
  std::map<std::string, std::string> files;
};

const std::vector<std::string> kRobots = {"a.r", "b.r", "c.r", "d.r", "e.r"};

void lay_out(const Arena& arena) {
  int strength = 0;
  for (const std::string& name : kRobots) arena.robot(name, {strength++ % 3, 2});
  arena.write("rob.txt", command_file(2, kRobots, "T\nM=2\nD=upd.txt\n"));
}

/// A save less its clock: its E= line (the calendar time) and the K= check over it.
std::string save_without_clock(const std::string& save) {
  std::string kept;
  for (std::size_t at = 0, end; at < save.size(); at = end) {
    end = std::min(save.find('\n', at), save.size() - 1) + 1;
    const std::string line = save.substr(at, end - at);
    if (!line.starts_with("E=") && !line.starts_with("K=")) kept += line;
  }
  return kept;
}

/// The files of a tournament, the save and the report's page less their clock.
std::map<std::string, std::string> files_of(const Arena& arena) {
  std::map<std::string, std::string> files;
  for (const char* name :
       {"scores.txt", "scores.csv", "scores-pairs.csv", "torneo.log", "upd.txt", "incontri.dat"})
    if (arena.exists(name)) files[name] = arena.read(name);
  if (arena.exists("incontri.dat"))
    files["incontri.dat"] = save_without_clock(arena.read("incontri.dat"));
  if (arena.exists("scores.html")) files["scores.html"] = without_clock(arena.read("scores.html"));
  return files;
}

/// What a run showed less the clock: the time of the save the resume prompt names.
std::string without_clock_shown(const std::string& out) {
  static const std::regex time(R"(\d\d/\d\d/\d{4} (alle|at) \d\d:\d\d:\d\d)");
  return std::regex_replace(out, time, "(time)");
}

/// The main paths, each in an arena of its own, in the locale in force.
std::map<std::string, Transcript> main_paths() {
  std::map<std::string, Transcript> paths;
  {
    Arena arena;
    lay_out(arena);
    const RunResult run = run_vorlane(arena, {"-s=7"});
    EXPECT_EQ(run.status, 0) << run.out;
    paths["the title and a tournament to the end"] = {run.out, files_of(arena)};
  }
  {
    Arena arena;
    lay_out(arena);
    const RunResult saved = run_vorlane(arena, {"-s=7"}, "xaS");
    EXPECT_EQ(saved.status, 0) << saved.out;
    paths["S"] = {saved.out, files_of(arena)};
    const RunResult resumed = run_vorlane(arena, {}, "xy");
    EXPECT_EQ(resumed.status, 0) << resumed.out;
    paths["the resume prompt and the rest"] = {without_clock_shown(resumed.out), files_of(arena)};
  }
  {
    Arena arena;
    lay_out(arena);
    std::remove(arena.path("patch.dat").c_str());
    const RunResult stopped = run_vorlane(arena, {}, "x");
    EXPECT_EQ(stopped.status, 255) << stopped.out;
    paths["a fatal stop"] = {stopped.out, files_of(arena)};
  }
  {
    Arena arena;
    lay_out(arena);
    arena.robot("c.r", {1}, "crash\n");
    const RunResult crashed = run_vorlane(arena, {"-s=7"}, "x");
    EXPECT_EQ(crashed.status, 255) << crashed.out;
    paths["an engine that crashes"] = {crashed.out, files_of(arena)};
  }
  {
    Arena arena;
    const RunResult help = run_vorlane(arena, {"--help"});
    paths["--help"] = {help.out, {}};
    const RunResult usage = run_vorlane(arena, {"none.txt"}, "xx");
    paths["the usage screen"] = {usage.out, {}};
    const RunResult refused = run_vorlane(arena, {"-j=0"});
    paths["a refused switch"] = {refused.out, {}};
  }
  return paths;
}

std::map<std::string, Transcript> paths_in(const Locale& locale) {
  InLocale in(locale);
  return main_paths();
}

/// The texts each path shows in English, and the Italian of one of them that must be gone.
struct English {
  const char* path;
  std::vector<std::string> shown;
  const char* italian;
};

const English kEnglishTexts[] = {
    {"the title and a tournament to the end",
     {"\n\n Press a key", "Tournament manager written by the developers of VORLANE",
      " Final results:\n", "Pos                     Robot   - matches -  wins -  ties -  eff.%",
      "The results have been saved in the file SCORES.TXT"},
     "Premi un tasto"},
    {"S", {"Tournament saved in the file  INCONTRI.DAT"}, "Situazione salvata"},
    {"the resume prompt and the rest",
     {"The save holds the tournament of rob.txt with four robots per encounter: 5 robots, 2 "
      "encounters of 5, saved on (time)\nA previous save was found!\nPress N to start a new "
      "tournament (the old data will be lost)\n",
      " Final results:\n"},
     "Ho trovato un salvataggio precedente"},
    {"a fatal stop", {"The file PATCH.DAT must be in the current directory!\n"}, "deve essere"},
    {"an engine that crashes",
     {"\nThe engine was stopped by signal SIGSEGV (11) after 0 matches out of 2.\nNothing of this "
      "run was counted.\nRobots seated:\n seat 1: ",
      "Tournament as it stood before this encounter saved in the file  INCONTRI.DAT:\nthe "
      "tournament resumes from this encounter.\n"},
     "Il motore"},
    {"--help",
     {"Usage: vorlane [switches] [command file]", "VORLANE's switches, never saved"},
     "Switches di VORLANE"},
    {"the usage screen", {"The command file must hold:"}, "Il file di comando deve contenere"},
    {"a refused switch",
     {"Invalid switch: -j=0 (write -j=n with n from 1 to 256)"},
     "Switch non valido"},
};

}  // namespace

TEST(Language, EveryLocaleButEnglishShowsTheItalianByteForByte) {
  const std::map<std::string, Transcript> italian = paths_in(kNone);
  EXPECT_NE(italian.at("the title and a tournament to the end").out.find(" Premi un tasto"),
            std::string::npos);
  for (const Locale& locale : kItalianLocales) {
    SCOPED_TRACE(locale.title);
    const std::map<std::string, Transcript> paths = paths_in(locale);
    for (const auto& [path, transcript] : paths) {
      SCOPED_TRACE(path);
      EXPECT_EQ(transcript.out, italian.at(path).out);
      EXPECT_EQ(transcript.files, italian.at(path).files);
    }
  }
}

TEST(Language, EnglishIsShownAndTheFilesStayItalian) {
  const std::map<std::string, Transcript> italian = paths_in(kNone);
  const std::map<std::string, Transcript> english = paths_in(kEnglish);
  for (const English& e : kEnglishTexts) {
    SCOPED_TRACE(e.path);
    const std::string& out = english.at(e.path).out;
    for (const std::string& text : e.shown) EXPECT_NE(out.find(text), std::string::npos) << text;
    EXPECT_EQ(out.find(e.italian), std::string::npos) << out;
  }
  for (const auto& [path, transcript] : english) {
    SCOPED_TRACE(path);
    std::map<std::string, std::string> files = transcript.files,
                                       italian_files = italian.at(path).files;
    // The report's page is the one file in the user's language.
    std::optional<std::string> page, italian_page;
    if (files.contains("scores.html")) {
      page = files["scores.html"];
      italian_page = italian_files["scores.html"];
      files.erase("scores.html");
      italian_files.erase("scores.html");
    }
    EXPECT_EQ(files, italian_files);
    if (!page) continue;
    EXPECT_NE(italian_page->find("<html lang=\"it\">"), std::string::npos);
    EXPECT_NE(page->find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page->find(path == "S" ? "<h1>Tournament stopped: provisional results</h1>"
                                     : "<h1>Final results</h1>"),
              std::string::npos);
    for (const char* text :
         {"<h2>Standings</h2>", "<h2>Who beats whom</h2>", "<th>Seed</th><td>7</td>"})
      EXPECT_NE(page->find(text), std::string::npos) << text;
    EXPECT_EQ(page->find("Classifica"), std::string::npos);
  }
}

TEST(Language, TheScreenOfATerminalIsInEnglish) {
  InLocale in(kEnglish);
  Arena arena;
  int strength = 0;
  for (const std::string& name : kRobots) arena.robot(name, {strength++ % 3, 2}, "sleep 100\n");
  arena.write("rob.txt", command_file(2, kRobots));
  const PtyResult run = run_vorlane_pty(arena, {"-s=7"},
                                        {{" Press a key", "x"},
                                         {"the address is in the engine's documentation", "a"},
                                         {" Results after encounter ", ""},
                                         {"Pos                     Robot   - matches -", "S"},
                                         {"Tournament saved in the file  INCONTRI.DAT", ""}});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.mode_restored);
  EXPECT_NE(run.out.find(" runs/s - ends in "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Premi"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Risultati"), std::string::npos) << run.out;
}

TEST(Language, ATournamentSavedInOneLanguageResumesInTheOther) {
  Arena unbroken;
  lay_out(unbroken);
  ASSERT_EQ(run_vorlane(unbroken, {"-s=7"}).status, 0);
  const struct Case {
    const char* title;
    const Locale& saved_in;
    const Locale& resumed_in;
  } cases[] = {{"saved in English, resumed in Italian", kEnglish, kNone},
               {"saved in Italian, resumed in English", kNone, kEnglish}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    lay_out(arena);
    {
      InLocale in(c.saved_in);
      ASSERT_EQ(run_vorlane(arena, {"-s=7"}, "xaS").status, 0);
    }
    ASSERT_TRUE(arena.exists("incontri.dat"));
    InLocale in(c.resumed_in);
    const RunResult resumed = run_vorlane(arena, {}, "xy");
    EXPECT_EQ(resumed.status, 0) << resumed.out;
    for (const char* name : {"scores.txt", "scores.csv", "upd.txt"})
      EXPECT_EQ(arena.read(name), unbroken.read(name)) << name;
  }
}
