#include "tournament/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/exit.h"

namespace {

// Both pages as they must appear when standard output is no terminal (clearing writes nothing).
const char kUsageScreen[] =
    "Uso: Vorlane [switches] [file di comando]\n"
    "\n"
    "Per default il file di comando e' ROB.TXT\n"
    "\n"
    "Switches:\n"
    "\n"
    "-f   : attiva modalita' Face2Face\n"
    "-m=x : x incontri per match \n"
    "-o   : torneo ordinato\n"
    "-x   : avvia piu' volte crobots\n"
    "-t   : crea il file di log  \n"
    "-l=x : torneo completato dai primi x robots\n"
    "\n"
    "\n"
    "Questi switches hanno la priorita' su quelli inseriti nel file di comando\n"
    "\n"
    "\n"
    "\n"
    "\n"
    " Premi un tasto"
    "Il file di comando deve contenere:\n"
    "\n"
    "numero robot\n"
    "numero incontri\n"
    "robot del torneo (max 24, comprensivi di path)\n"
    "\n"
    "Opzioni da inserire dopo l'ultimo robot, obbligatoriamente senza spazi:\n"
    "\n"
    "L=n (con n <=numero robot)\n"
    "     per far giocare solo gli incontri dei primi n robots\n"
    "\n"
    "O    per avere il torneo in ordine\n"
    "\n"
    "M=n  per avere l'aggiornamento della situazione ogni n partite (default 100)\n"
    "\n"
    "X    per avviare piu' volte crobots.exe col parametro -m1\n"
    "\n"
    "D=fileout     per avere l'aggiornamento su un file invece che su schermo\n"
    "\n"
    "T    per conservare il log completo degli incontri nel file torneo.log\n"
    "\n"
    "C=fileconteggio (da usare in congiunzione all'opzione T - creazione log)\n"
    "     per usare un programma esterno per l'analisi (es. count)\n";

TEST(Usage, ShowsBothPagesAndEndsWith255) {
  // Keys come from an input at its end: the key wait returns at once.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  const std::filesystem::path home = std::filesystem::current_path();
  char pattern[] = "/tmp/usage_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::current_path(pattern);
  std::FILE* exe = std::fopen("c.exe", "wb");
  ASSERT_NE(exe, nullptr);
  std::fclose(exe);

  int status = -1;
  testing::internal::CaptureStdout();
  try {
    show_usage();
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  std::string out = testing::internal::GetCapturedStdout();
  bool exe_kept = std::filesystem::exists("c.exe");
  std::filesystem::current_path(home);
  std::filesystem::remove_all(pattern);

  EXPECT_EQ(status, 255);
  EXPECT_EQ(out, kUsageScreen);
  EXPECT_TRUE(exe_kept) << "the usage screen deletes nothing";
}

}  // namespace
