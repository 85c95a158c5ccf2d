// Start-up as the user sees it: the title screen in both modes.
#include <gtest/gtest.h>

#include "e2e/harness.h"

TEST(Startup, TitleScreenShowsItsTextsInOrder) {
  for (bool face_to_face : {false, true}) {
    SCOPED_TRACE(face_to_face ? "face to face" : "four robots");
    Arena arena;
    for (const char* name : {"a.r", "b.r"}) arena.robot(name, {1});
    arena.write("rob.txt", command_file(1, {"a.r", "b.r"}));
    RunResult run = run_vorlane(
        arena, face_to_face ? std::vector<std::string>{"-f"} : std::vector<std::string>{});
    ASSERT_EQ(run.status, 0) << run.out;
    // The fifth text depends on the mode: with -f the mode line stands between two pairs of line
    // ends, without it the four line ends follow each other directly, so neither mode's screen
    // passes for the other's.
    const std::vector<std::string> in_order = {
        "CROBOTS VORLANE v4.6\n",
        "\nUn ringraziamento speciale a\n TOM POINDEXTER - autore del programma CROBOTS\n\n",
        "\n\nCROBOTS - version 1.1, December, 1985\n",
        "\n\n\n Durante il torneo\n  - Q: abbandona il torneo\n  - S: salva la situazione "
        "attuale\n  - Altro tasto: aggiorna la classifica\n\nDedicato a tutti gli amanti di "
        "Crobots",
        face_to_face ? "\n\nModalita' Face2Face\n\n Premi un tasto" : "\n\n\n\n Premi un tasto",
        "CROBOTS - version 1.1, December, 1985\n",
        "\n     CROBOTS - fighting robots C compiler and virtual computer\n",
        " Risultati finali:\n",
    };
    EXPECT_TRUE(run.out.starts_with(in_order[0])) << run.out;
    // Each search starts where the last match ended. The version line is listed twice, and from a
    // fixed start its second entry would be found in the first print, so a missing second one
    // would go unnoticed.
    std::size_t at = 0;
    for (const std::string& text : in_order) {
      std::size_t found = run.out.find(text, at);
      ASSERT_NE(found, std::string::npos) << "missing in order: " << text;
      at = found + text.size();
    }
  }
}
