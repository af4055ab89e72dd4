#include "common/xml/xml_markup_scanner.h"

#include <array>
#include <cstring>

namespace base::xml::internal {
namespace {

constexpr std::string_view kCDataOpening = "[CDATA[";

// The bytes that change the state inside a tag.
constexpr std::array<bool, 256> MakeTagRunEnds() {
  std::array<bool, 256> ends{};
  ends['"'] = ends['\''] = ends['>'] = true;
  return ends;
}
constexpr std::array<bool, 256> kEndsTagRun = MakeTagRunEnds();

}  // namespace

void MarkupScanner::Reset() {
  state_ = State::kText;
  after_quote_ = State::kTag;
  quote_ = 0;
  run_ = 0;
  subset_depth_ = 0;
}

size_t MarkupScanner::FindDeclaration(std::string_view text, size_t from) {
  const char* data = text.data();
  const size_t size = text.size();
  size_t i = from;
  // Text, tags and attribute values are nearly all of a stream, and in them
  // only a few bytes change the state: those states jump from one such byte
  // to the next instead of consuming every byte.
  while (i < size) {
    switch (state_) {
      case State::kText: {
        const void* lt = std::memchr(data + i, '<', size - i);
        if (lt == nullptr) return std::string_view::npos;
        i = static_cast<size_t>(static_cast<const char*>(lt) - data);
        if (i > from && i + 1 < size && data[i + 1] == '?') return i;
        break;
      }
      case State::kTag:
        while (i < size && !kEndsTagRun[static_cast<unsigned char>(data[i])]) ++i;
        if (i == size) return std::string_view::npos;
        break;
      case State::kQuoted: {
        const void* quote = std::memchr(data + i, quote_, size - i);
        if (quote == nullptr) return std::string_view::npos;
        i = static_cast<size_t>(static_cast<const char*>(quote) - data);
        break;
      }
      default:
        break;
    }
    Consume(data[i]);
    ++i;
  }
  return std::string_view::npos;
}

void MarkupScanner::Consume(char c) {
  switch (state_) {
    case State::kText:
      if (c == '<') state_ = State::kLessThan;
      return;
    case State::kLessThan:
      run_ = 0;
      state_ = c == '?' ? State::kProcessing : c == '!' ? State::kBang : State::kTag;
      if (state_ == State::kTag) Consume(c);
      return;
    case State::kTag:
      if (c == '"' || c == '\'') {
        quote_ = c;
        after_quote_ = State::kTag;
        state_ = State::kQuoted;
      } else if (c == '>') {
        state_ = State::kText;
      }
      return;
    case State::kQuoted:
      if (c == quote_) state_ = after_quote_;
      return;
    case State::kBang:
      if (c == '-') {
        state_ = State::kBangDash;
      } else if (c == kCDataOpening[0]) {
        run_ = 1;
        state_ = State::kCDataOpening;
      } else {
        subset_depth_ = 0;
        state_ = State::kDeclaration;
        ConsumeDeclaration(c);
      }
      return;
    case State::kBangDash:
      run_ = 0;
      state_ = c == '-' ? State::kComment : State::kDeclaration;
      if (state_ == State::kDeclaration) ConsumeDeclaration(c);
      return;
    case State::kComment:
      if (c == '>' && run_ >= 2) {
        state_ = State::kText;
      } else {
        run_ = c == '-' ? run_ + 1 : 0;
      }
      return;
    case State::kCDataOpening:
      if (c != kCDataOpening[run_]) {
        // Not a CDATA section after all: some other "<![" declaration.
        subset_depth_ = 0;
        state_ = State::kDeclaration;
        ConsumeDeclaration(c);
      } else if (++run_ == kCDataOpening.size()) {
        run_ = 0;
        state_ = State::kCData;
      }
      return;
    case State::kCData:
      if (c == '>' && run_ >= 2) {
        state_ = State::kText;
      } else {
        run_ = c == ']' ? run_ + 1 : 0;
      }
      return;
    case State::kProcessing:
      if (c == '>' && run_ == 1) {
        state_ = State::kText;
      } else {
        run_ = c == '?' ? 1 : 0;
      }
      return;
    case State::kDeclaration:
      ConsumeDeclaration(c);
      return;
  }
}

void MarkupScanner::ConsumeDeclaration(char c) {
  if (c == '"' || c == '\'') {
    quote_ = c;
    after_quote_ = State::kDeclaration;
    state_ = State::kQuoted;
  } else if (c == '[') {
    ++subset_depth_;
  } else if (c == ']' && subset_depth_ > 0) {
    --subset_depth_;
  } else if (c == '>' && subset_depth_ == 0) {
    state_ = State::kText;
  }
}

}  // namespace base::xml::internal
