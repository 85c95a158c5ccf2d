#include "tournament/usage.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/translation.h"

const char* const kUsageSwitches = tr_later(
    "Uso: Vorlane [switches] [file di comando]\n\n"
    "Per default il file di comando e' ROB.TXT\n\n"
    "Switches:\n\n"
    "-f   : attiva modalita' Face2Face\n"
    "-m=x : x incontri per match \n"
    "-o   : torneo ordinato\n"
    "-x   : avvia piu' volte crobots\n"
    "-t   : crea il file di log  \n"
    "-l=x : torneo completato dai primi x robots\n"
    "\n\nQuesti switches hanno la priorita' su quelli inseriti nel file di comando\n\n");

void show_usage() {
  // The first page is written where the cursor stands, without clearing the screen.
  std::fputs(tr(kUsageSwitches), stdout);
  std::fputs(tr("\n\n\n Premi un tasto"), stdout);
  std::fflush(stdout);
  read_key();
  clear_screen();

  std::fputs(tr("Il file di comando deve contenere:\n\n"), stdout);
  std::fputs(
      tr("numero robot\nnumero incontri\nrobot del torneo (max 24, comprensivi di path)\n\n"),
      stdout);
  std::fputs(tr("Opzioni da inserire dopo l'ultimo robot, obbligatoriamente senza spazi:\n\n"
                "L=n (con n <=numero robot)\n     "),
             stdout);
  std::fputs(tr("per far giocare solo gli incontri dei primi n robots\n"), stdout);
  std::fputs(tr("\nO    per avere il torneo in ordine\n"), stdout);
  std::fputs(tr("\nM=n  per avere l'aggiornamento della situazione ogni n partite (default 100)\n"),
             stdout);
  std::fputs(tr("\nX    per avviare piu' volte crobots.exe col parametro -m1\n"), stdout);
  std::fputs(tr("\nD=fileout     per avere l'aggiornamento su un file invece che su schermo\n"),
             stdout);
  std::fputs(tr("\nT    per conservare il log completo degli incontri nel file torneo.log\n"),
             stdout);
  std::fputs(tr("\nC=fileconteggio (da usare in congiunzione all'opzione T - creazione log)\n"
                "     per usare un programma esterno per l'analisi (es. count)\n"),
             stdout);
  std::fflush(stdout);
  // c.exe stays: the usage screen is the one way out that deletes nothing.
  throw ProcessExit{255};
}
