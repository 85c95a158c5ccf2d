#pragma once
// The language of what VORLANE shows: the Italian texts are the message ids of a gettext
// catalogue; another language comes from the catalogue the locale asks for.

/// Sets the messages' language from the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and finds
/// the catalogues: beside the program in a build tree, under the prefix's share/locale once
/// installed. Only the messages' category follows the locale: numbers, sorting and characters
/// stay as in the C locale, so that the files read and written never change.
void start_translation();
/// The text in the user's language: its translation in the catalogue, or the Italian text
/// itself (always, before start_translation and in the C and POSIX locales).
[[gnu::format_arg(1)]] const char* tr(const char* italian);
/// tr(italian) for an Italian text that says different things in different places: context
/// names the place (gettext's message context), so that each can have its own translation.
[[gnu::format_arg(2)]] const char* tr_in(const char* context, const char* italian);
/// Marks a text kept in a table for translation where it is shown (through tr); the text itself.
constexpr const char* tr_later(const char* italian) { return italian; }
/// tr(italian) when shown, else the Italian text: for a text both shown and written to a file,
/// since the files stay in Italian whatever the language.
[[gnu::format_arg(2)]] const char* tr_if(bool shown, const char* italian);
