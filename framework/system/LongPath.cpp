/*
 * Puts long drive and network paths in the prefixed form, \\server\share becoming
 * \\?\UNC\server\share; a long relative path comes back unchanged.
 */
#include "LongPath.h"

Path LongPathForm(const Path& path) {
  constexpr size_t MaxPath = 260;
  if (path.size() < MaxPath || path.rfind(u"\\\\?\\", 0) == 0) return path;
  Path form = path;
  for (char16_t& c : form) {
    if (c == u'/') c = u'\\';
  }
  if (form.size() > 2 && form[1] == u':' && form[2] == u'\\') return u"\\\\?\\" + form;
  if (form.rfind(u"\\\\", 0) == 0) return u"\\\\?\\UNC\\" + form.substr(2);
  return path;
}
