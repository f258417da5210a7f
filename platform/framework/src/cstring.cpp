// CString's loading from the string table and its printf-style formatting.
#include "framework/cstring.h"

#include <cstdarg>
#include <cstdio>

#include "framework/resources.h"

// An unknown id still changes the string: the old text is replaced by an empty one and FALSE is
// returned.
BOOL CString::LoadString(UINT id) {
  const char* text = FindStringResource(id);
  m_text = text ? text : "";
  return text ? TRUE : FALSE;
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    m_text.clear();
  } else {
    // One char beyond the length holds the terminator vsnprintf writes. Building apart from m_text
    // lets an argument point into this string.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    m_text = std::move(text);
  }
  va_end(args);
}
