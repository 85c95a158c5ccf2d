#include "tournament/title_screen.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/translation.h"

static const char kEngineVersion[] = "CROBOTS - version 1.1, December, 1985\n";
static constexpr const char* kEngineCopyright =
    tr_later("Motore CROBOTS (C) 1985 Tom Poindexter, con le sue condizioni d'uso\n");

void show_title_screen(const Tournament& t, const ModeProfile& profile) {
  clear_screen();
  std::printf("CROBOTS %s\n", t.title.c_str());
  std::fputs(tr("Gestore di tornei scritto dagli sviluppatori di VORLANE\n"), stdout);
  std::fputs(tr("Segnalazioni e proposte: nel tracker del progetto VORLANE\n"), stdout);
  std::fputs(tr("Istruzioni: README.md e la pagina di manuale vorlane(1)\n"), stdout);
  std::fputs(tr("\nUn ringraziamento speciale a\n"), stdout);
  std::fputs(tr(" TOM POINDEXTER - autore del programma CROBOTS\n\n"), stdout);
  std::fputs("\n\n", stdout);
  std::fputs(kEngineVersion, stdout);
  std::fputs(tr(kEngineCopyright), stdout);
  std::fputs("\n", stdout);
  std::fputs(
      tr("\n\n Durante il torneo\n  - Q: abbandona il torneo\n  - S: salva la situazione attuale\n"
         "  - Altro tasto: aggiorna la classifica\n"),
      stdout);
  std::fputs(tr("\nDedicato a tutti gli amanti di Crobots"), stdout);
  std::fputs(profile.face_to_face ? tr("\n\nModalita' Face2Face") : "\n\n", stdout);
  std::fputs(tr("\n\n Premi un tasto"), stdout);
  std::fflush(stdout);
}

void print_engine_notice() {
  std::fputs(kEngineVersion, stdout);
  std::fputs(tr(kEngineCopyright), stdout);
  std::fputs(tr("\n"
                "     CROBOTS - fighting robots C compiler and virtual computer\n"
                "     Programma della serie shareware del suo autore\n"
                "\n"
                "  Il motore CROBOTS non fa parte di VORLANE: VORLANE lo avvia soltanto.\n"
                "  Il motore e' distribuito dal suo autore come shareware; le sue\n"
                "  condizioni valgono per ogni copia e per ogni uso che se ne fa.\n"
                "  Chi lo usa con regolarita' e' invitato a sostenere il suo autore\n"
                "  nel modo indicato nella documentazione del motore.\n"
                "  Il motore puo' essere copiato e dato ad altri soltanto intero,\n"
                "  senza modifiche e senza compenso, insieme alla sua documentazione.\n"
                "  La copia di lavoro c.exe che VORLANE prepara a ogni avvio serve\n"
                "  solo a questo torneo e viene cancellata quando il torneo finisce.\n"
                "  Il motore e' fornito cosi' com'e', senza garanzie di alcun tipo.\n"
                "  Per ogni dubbio fa fede la documentazione originale del motore.\n"
                "\n"
                "  Tom Poindexter\n"
                "  autore di CROBOTS\n"
                "  l'indirizzo e' nella documentazione del motore"),
             stdout);
}
