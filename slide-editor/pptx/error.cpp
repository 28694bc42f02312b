/*
 * Turns an error into its display text: the switch picks a prefix by kind, left empty where the
 * message must stand alone, and the message follows.
 */
#include "pptx/error.h"

namespace sheetloom_pptx {

std::string PptxError::display() const {
  std::string_view prefix;
  switch (kind) {
    case Kind::NotAPackage: prefix = "not a PPTX file: "; break;
    case Kind::Unsupported: prefix = "unsupported: "; break;
    case Kind::WriteFailed: prefix = "write failed: "; break;
    case Kind::MalformedXml: prefix = "malformed XML: "; break;
    case Kind::OutOfMemory: break;
  }
  return std::string(prefix) + message;
}

}  // namespace sheetloom_pptx
