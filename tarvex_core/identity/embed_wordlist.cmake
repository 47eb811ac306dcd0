# Turns the BIP39 English word list (one word a line) into a C++ source, so the core carries the
# list inside the library and needs no data file at run time.
# Inputs: INPUT (the word list), OUTPUT (the .cpp to write).
file(STRINGS "${INPUT}" _words)
list(LENGTH _words _count)
if(NOT _count EQUAL 2048)
  message(FATAL_ERROR "${INPUT} holds ${_count} words, not 2048")
endif()
set(_body "")
foreach(_word IN LISTS _words)
  if(NOT _word MATCHES "^[a-z]+$")
    message(FATAL_ERROR "${INPUT}: unexpected word '${_word}'")
  endif()
  string(APPEND _body "    \"${_word}\",\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from bip39_english.txt by embed_wordlist.cmake; do not edit.\n"
"#include \"identity/bip39_wordlist.h\"\n\n"
"namespace tarvex::corelib {\n\n"
"namespace {\n"
"constexpr std::array<std::string_view, kBip39WordCount> kWords{\n${_body}};\n"
"}  // namespace\n\n"
"const std::array<std::string_view, kBip39WordCount>& bip39EnglishWords() { return kWords; }\n\n"
"}  // namespace tarvex::corelib\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
