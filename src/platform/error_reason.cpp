#include "platform/error_reason.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/translation.h"

std::string error_reason(int error) {
  switch (error) {
    case ENOENT:
      return tr("file o cartella inesistente");
    case EACCES:
      return tr("permesso negato");
    case EPERM:
      return tr("operazione non permessa");
    case EROFS:
      return tr("il disco e' in sola lettura");
    case ENOSPC:
      return tr("il disco e' pieno");
    case EDQUOT:
      return tr("lo spazio concesso sul disco e' esaurito");
    case EFBIG:
      return tr("il file supera la dimensione massima concessa");
    case EIO:
      return tr("errore di lettura o scrittura del disco");
    case EMFILE:
      return tr("troppi file aperti da VORLANE");
    case ENFILE:
      return tr("troppi file aperti nel sistema");
    case EISDIR:
      return tr("e' una cartella");
    case ENOTDIR:
      return tr("una parte del percorso non e' una cartella");
    case EBUSY:
      return tr("il file o il disco e' occupato");
    case ELOOP:
      return tr("troppi collegamenti simbolici nel percorso");
    case ENAMETOOLONG:
      return tr("nome troppo lungo");
    case ENOMEM:
      return tr("memoria insufficiente");
    default: {
      // The system's own words are English: the number says it in any language.
      char text[160];
      std::snprintf(text, sizeof text, tr("errore %d (%s)"), error, std::strerror(error));
      return text;
    }
  }
}
