#include "tools/arq/preamble_writer.h"

#include <algorithm>

#include "engine/engine_base.h"

namespace stub16::arq {

namespace {

struct Field {
  const char* name;
  const std::string* text;
  bool required;
};

void PutLE(std::vector<std::uint8_t>* out, std::int16_t count, std::uint32_t value) {
  std::uint8_t bytes[4];
  StoreLE(count, value, bytes);
  out->insert(out->end(), bytes, bytes + count);
}

}  // namespace

bool BuildPreamble(const PreambleText& text, std::vector<std::uint8_t>* out, std::string* error) {
  // The launcher refuses a preamble with any of these empty, so such a
  // package could never run.
  const Field fields[] = {
      {"product", &text.product, true},          {"prompt enable", &text.promptEnable, true},
      {"dialog title", &text.dialogTitle, true}, {"dialog text", &text.dialogText, true},
      {"setup program", &text.setupProgram, true}, {"arguments", &text.arguments, false},
  };
  for (const Field& field : fields) {
    if (field.required && field.text->empty()) {
      *error = std::string("the ") + field.name + " may not be empty";
      return false;
    }
    if (field.text->size() > kMaxPreambleString) {
      *error = std::string("the ") + field.name + " is " + std::to_string(field.text->size()) +
               " bytes long; a package holds at most " + std::to_string(kMaxPreambleString);
      return false;
    }
  }
  out->clear();
  std::uint8_t signature[4];
  PreambleSignature(signature);
  out->insert(out->end(), signature, signature + 4);
  PutLE(out, 4, text.totalSize);
  for (const Field& field : fields) {
    PutLE(out, 2, static_cast<std::uint32_t>(field.text->size()));
    out->insert(out->end(), field.text->begin(), field.text->end());
  }
  // The launcher's engine takes the first member signature in the file for
  // the start of the archive; one inside the preamble would hide the real one.
  std::uint8_t member[4];
  MemberSignature(member);
  if (std::search(out->begin(), out->end(), member, member + 4) != out->end()) {
    *error = "the preamble would hold the bytes of an archive member signature (\"gW\", 4, 1); change a text";
    return false;
  }
  return true;
}

std::string UnescapeLineBreaks(const std::string& typed) {
  std::string text;
  text.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] == '\\' && i + 1 < typed.size() && (typed[i + 1] == 'n' || typed[i + 1] == '\\')) {
      text += typed[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      text += typed[i];
    }
  }
  return text;
}

}  // namespace stub16::arq
