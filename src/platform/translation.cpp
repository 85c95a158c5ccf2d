#include "platform/translation.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>

#include "platform/process.h"

namespace {

constexpr char kDomain[] = "vorlane";

/// A text's translation as gettext gave it, and the text it was for.
struct Translated {
  std::string italian;
  const char* shown;
};

/// The translations looked up so far, by where their text lies: a page of results asks for the
/// same few hundred texts every time it is written, and a lookup in gettext (which reads the
/// environment every time) costs some 2,000 instructions where this costs a hash and a compare.
/// The text is kept and compared, so that a text made at a place another one held is looked up
/// anew.
std::unordered_map<const char*, Translated>& translations() {
  static std::unordered_map<const char*, Translated> known;
  return known;
}

/// Where the catalogues are: the build tree puts them in locale/ beside the program; an
/// installed program has them in share/locale/ of its prefix, found from where it is, so that a
/// prefix moved elsewhere still finds its own.
std::string catalogue_folder() {
  const std::string folder = own_program_folder();
  if (folder.empty()) return "";
  std::error_code error;
  if (std::filesystem::is_directory(folder + "locale", error)) return folder + "locale";
  return folder + "../share/locale";
}

}  // namespace

void start_translation() {
  translations().clear();
  if (!std::setlocale(LC_MESSAGES, "")) return;  // a locale not installed: the C one stays
  const std::string folder = catalogue_folder();
  if (!folder.empty()) bindtextdomain(kDomain, folder.c_str());
  // Our texts are UTF-8 whatever the locale's character set, as the Italian ones are.
  bind_textdomain_codeset(kDomain, "UTF-8");
  // The system's texts in our messages (strerror, strsignal) stay the C locale's, as they were
  // before the messages had a language: no catalogue of the C library is looked for.
  bindtextdomain("libc", "/nonexistent");
}

const char* tr(const char* italian) {
  // gettext gives the catalogue's header for the empty text.
  if (*italian == '\0') return italian;
  Translated& known = translations()[italian];
  if (!known.shown || known.italian != italian) known = {italian, dgettext(kDomain, italian)};
  return known.shown;
}

const char* tr_in(const char* context, const char* italian) {
  // A context is the catalogue's key before the text, apart from it by an EOT.
  const std::string key = std::string(context) + '\004' + italian;
  const char* found = dgettext(kDomain, key.c_str());
  return found == key.c_str() ? italian : found;
}

const char* tr_if(bool shown, const char* italian) { return shown ? tr(italian) : italian; }
