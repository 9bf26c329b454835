// Where the commands write their text and read their answers: the terminal in
// the program, strings in tests. Deliberately not std::ostream: the first
// standard stream a process makes sets up the C++ locales, and that alone
// costs a 4 KiB copy about a tenth of its run time.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>

namespace vivedezov::cli {

class Output {
 public:
  virtual ~Output() = default;

  Output& operator<<(std::string_view text) {
    Write(text);
    return *this;
  }
  Output& operator<<(const char* text) { return *this << std::string_view(text); }
  Output& operator<<(const std::string& text) { return *this << std::string_view(text); }
  // Templates, so that nothing converts on the way in: a double must not
  // turn into a char.
  template <std::same_as<char> Char>
  Output& operator<<(Char c) {
    return *this << std::string_view(&c, 1);
  }
  template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, bool>)
  Output& operator<<(Number number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
  // Six significant digits, as a standard stream writes a double (0.5, 120).
  template <std::same_as<double> Real>
  Output& operator<<(Real number) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::general, 6).ptr;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
  }

  // Sends what was written on at once (before a question, or before another
  // program writes to the same terminal).
  virtual void Flush() {}

 protected:
  virtual void Write(std::string_view text) = 0;
};

// One of the C library's streams: stdout or stderr.
class FileOutput final : public Output {
 public:
  explicit FileOutput(std::FILE* file) : file_(file) {}
  void Flush() override { std::fflush(file_); }

 protected:
  void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), file_); }

 private:
  std::FILE* file_;
};

// Keeps the text (tests, and callers that show it elsewhere).
class StringOutput final : public Output {
 public:
  [[nodiscard]] const std::string& str() const { return text_; }

 protected:
  void Write(std::string_view text) override { text_ += text; }

 private:
  std::string text_;
};

// Lines typed in answer to a question.
class Input {
 public:
  virtual ~Input() = default;
  // The next line without its line end; false at the end of the input.
  [[nodiscard]] virtual bool ReadLine(std::string& line) = 0;
};

// Standard input.
class FileInput final : public Input {
 public:
  explicit FileInput(std::FILE* file) : file_(file) {}
  [[nodiscard]] bool ReadLine(std::string& line) override {
    line.clear();
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c == '\n') return true;
      line.push_back(static_cast<char>(c));
    }
    return !line.empty();  // a last line without its line end still counts
  }

 private:
  std::FILE* file_;
};

// Lines from a string, as a user would type them.
class StringInput final : public Input {
 public:
  explicit StringInput(std::string text = {}) : text_(std::move(text)) {}
  [[nodiscard]] bool ReadLine(std::string& line) override {
    if (at_ >= text_.size()) return false;
    const std::size_t end = std::min(text_.find('\n', at_), text_.size());
    line.assign(text_, at_, end - at_);
    at_ = end + 1;
    return true;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

}  // namespace vivedezov::cli
