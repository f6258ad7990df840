#include "script/Preprocessor.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "script/CompileMessages.h"
#include "script/ScriptFile.h"

namespace Script {

namespace {

constexpr std::size_t npos = std::string::npos;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsWordChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == npos ? std::string() : path.substr(0, slash + 1);
}

std::string Normalised(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Skips a comment or a string literal starting at i; returns the position after it, or i.
// Braces and parentheses inside either must not count.
std::size_t SkipCommentOrString(const std::string& t, std::size_t i) {
  if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '/') {
    std::size_t lf = t.find('\n', i);
    return lf == npos ? t.size() : lf;
  }
  if (t[i] == '"') {
    std::size_t close = t.find('"', i + 1);
    if (close != npos) return close + 1;
  }
  return i;
}

std::size_t FindOpenBrace(const std::string& t, std::size_t i) {
  while (i < t.size()) {
    std::size_t skipped = SkipCommentOrString(t, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    if (t[i] == '{') return i;
    ++i;
  }
  return npos;
}

std::size_t FindCloseBrace(const std::string& t, std::size_t open) {
  int depth = 0;
  std::size_t i = open;
  while (i < t.size()) {
    std::size_t skipped = SkipCommentOrString(t, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    if (t[i] == '{') ++depth;
    if (t[i] == '}' && --depth == 0) return i;
    ++i;
  }
  return npos;
}

}  // namespace

bool Preprocessor::Run(const std::string& sourceName, const std::string& source,
                       std::string& out) {
  if (source.size() > kMaxSourceSize) {
    messages_.Say("Script file %s is too large!", sourceName.c_str());
    return false;
  }
  capacity_ = source.size() + kSpareBytes;
  text_ = ToLineFeeds(source);
  // The text ends at its last non-NUL byte, as a zero-filled buffer would have it.
  std::size_t length = text_.size();
  while (length > 1 && text_[length - 1] == '\0') --length;
  text_.resize(length);
  included_.clear();

  if (!Includes(sourceName)) return false;
  MergeDefinitions(text_);
  if (!Macros()) return false;
  out = std::move(text_);
  return true;
}

void Preprocessor::Deleted(std::size_t at, std::size_t n) {
  auto adjust = [at, n](std::size_t x) { return x <= at ? x : (x >= at + n ? x - n : at); };
  for (Included& inc : included_) {
    inc.begin = adjust(inc.begin);
    inc.end = adjust(inc.end);
  }
}

void Preprocessor::Inserted(std::size_t at, std::size_t n) {
  for (Included& inc : included_) {
    if (inc.begin > at) {
      inc.begin += n;
      inc.end += n;
    } else if (inc.end > at || (inc.begin == at && inc.end == at)) {
      inc.end += n;
    }
  }
}

bool Preprocessor::Includes(const std::string& sourceName) {
  int count = 0;
  std::size_t p = text_.find("#include");
  while (p != npos) {
    std::size_t nameStart = p + 10;
    std::size_t close = nameStart <= text_.size() ? text_.find('"', nameStart) : npos;
    if (close == npos) {
      messages_.Say("Invalid include directive!");
      return false;
    }
    std::string name = text_.substr(nameStart, close - nameStart);
    if (name.size() > kMaxIncludeName) {
      messages_.Say("Include file name %s is too long!", name.c_str());
      return false;
    }
    if (++count > kMaxIncludes) {
      messages_.Say("Too many include files!");
      return false;
    }

    // The innermost included text around the directive is the including file.
    const Included* including = nullptr;
    for (const Included& inc : included_)
      if (inc.begin <= p && p < inc.end && (!including || inc.begin >= including->begin))
        including = &inc;
    std::string path = DirectoryOf(including ? including->path : sourceName) + name;
    if (path.size() > kMaxIncludePath) {
      messages_.Say("Include path %s is too long!", path.c_str());
      return false;
    }
    std::string normalised = Normalised(path);
    bool selfInclusion = normalised == Normalised(sourceName);
    for (const Included& inc : included_)
      if (inc.begin <= p && p < inc.end && Normalised(inc.path) == normalised)
        selfInclusion = true;
    if (selfInclusion) {
      messages_.Say("Include file %s includes itself!", path.c_str());
      return false;
    }

    text_.erase(p, close + 1 - p);
    Deleted(p, close + 1 - p);

    std::string content;
    if (!ReadScriptFile(path, true, content)) {
      messages_.Say("Unable to open include file %s!", path.c_str());
      return false;
    }
    content = ToLineFeeds(content);
    if (!Fits(content.size())) {
      messages_.Say("Script is too large after including %s!", path.c_str());
      return false;
    }
    text_.insert(p, content);
    Inserted(p, content.size());
    included_.push_back({p, p + content.size(), path});
    // From the start of the inserted text, so a directive at its very start is expanded too;
    // the self-inclusion check and the size limits bound the recursion.
    p = text_.find("#include", p);
  }
  return true;
}

// Definitions with byte-identical headers collapse into the first: its body runs the later
// bodies, latest first, then its own. One scan finds every definition; the text is rebuilt
// once, so the work stays linear in the text.
void Preprocessor::MergeDefinitions(std::string& t) {
  struct Definition {
    std::size_t header, open, close;
    std::vector<std::size_t> merged;  // later definitions whose bodies join this one
    bool duplicate = false;
  };
  std::vector<Definition> defs;
  std::unordered_map<std::string_view, std::size_t> firstByHeader;

  int brace = 0, paren = 0, parenAtHeader = 0;
  std::size_t header = npos;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t skipped = SkipCommentOrString(t, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    char c = t[i];
    if (c == '{') {
      ++brace;
      header = npos;
    } else if (c == '}') {
      --brace;
    } else if (IsLetter(c) && brace == 0 && header == npos) {
      header = i;
      parenAtHeader = paren;
    } else if (c == '(') {
      ++paren;
    } else if (c == ')') {
      --paren;
      if (paren == 0 && header != npos && brace == 0) {
        std::size_t open = FindOpenBrace(t, i + 1);
        if (open == npos) break;
        std::size_t close = FindCloseBrace(t, open);
        if (close == npos) break;
        std::string_view key(t.data() + header, i + 1 - header);
        auto first = firstByHeader.find(key);
        defs.push_back({header, open, close, {}, first != firstByHeader.end()});
        if (first != firstByHeader.end()) {
          // This definition leaves the text; scanning goes on right behind it in the state
          // the scan had where its header began.
          defs[first->second].merged.push_back(defs.size() - 1);
          i = close + 1;
          paren = parenAtHeader;
          header = npos;
          continue;
        }
        firstByHeader.emplace(key, defs.size() - 1);
        header = npos;
        i = close + 2;
        continue;
      }
    }
    ++i;
  }

  bool anyMerged = false;
  for (const Definition& d : defs) anyMerged |= d.duplicate;
  if (!anyMerged) return;

  std::string out;
  out.reserve(t.size());
  std::size_t at = 0;
  for (const Definition& d : defs) {
    if (d.duplicate) {
      out.append(t, at, d.header - at);
      at = d.close + 1;
    } else if (!d.merged.empty()) {
      out.append(t, at, d.open + 1 - at);
      for (auto m = d.merged.rbegin(); m != d.merged.rend(); ++m) {
        const Definition& later = defs[*m];
        out.append(t, later.open + 1, later.close - later.open - 1);
      }
      at = d.open + 1;
    }
  }
  out.append(t, at, npos);
  t.swap(out);
}

bool Preprocessor::Macros() {
  int count = 0;
  std::size_t p = text_.find("#define");
  while (p != npos && p < text_.size()) {
    if (++count > kMaxMacros) {
      messages_.Say("Too many macros!");
      return false;
    }
    std::size_t nameStart = p + 8;
    std::size_t nameEnd = nameStart <= text_.size() ? text_.find_first_of(" \t", nameStart) : npos;
    std::size_t lineEnd = nameEnd == npos ? npos : text_.find('\n', nameEnd + 1);
    if (nameEnd == npos || nameEnd == nameStart || lineEnd == npos ||
        text_.find('\n', nameStart) < nameEnd) {
      messages_.Say("Invalid macro definition!");
      return false;
    }
    std::string name = text_.substr(nameStart, nameEnd - nameStart);
    if (name.size() > kMaxMacroName) {
      messages_.Say("Macro name %s is too long!", name.c_str());
      return false;
    }
    std::string value = text_.substr(nameEnd + 1, lineEnd - nameEnd - 1);

    // The first matching "#undef" after the definition ends the macro's range.
    std::size_t rangeEnd = text_.size();
    for (std::size_t u = text_.find("#undef", lineEnd); u != npos;
         u = text_.find("#undef", u + 1)) {
      std::size_t uEnd = text_.find('\n', u);
      if (uEnd == npos) {
        messages_.Say("Invalid #undef line!");
        return false;
      }
      if (u + 7 > uEnd) continue;
      // Whole names: "#undef A" leaves a macro "ABC" alone.
      std::size_t n = uEnd - (u + 7);
      if (n == name.size() && text_.compare(u + 7, n, name) == 0) {
        text_.erase(u, uEnd - u);
        rangeEnd = u;
        break;
      }
    }

    // Whole-word replacement; the search goes on behind each inserted value, so a value is
    // never rescanned. The range is rebuilt in one pass.
    std::string out(text_, 0, lineEnd);
    std::size_t at = lineEnd;
    while (true) {
      std::size_t hit = text_.find(name, at);
      if (hit == npos || hit + name.size() > rangeEnd) break;
      bool wordStart = hit == 0 || !IsWordChar(text_[hit - 1]);
      bool wordEnd = hit + name.size() >= text_.size() || !IsWordChar(text_[hit + name.size()]);
      out.append(text_, at, hit - at);
      if (wordStart && wordEnd) {
        out.append(value);
        at = hit + name.size();
      } else {
        out.push_back(text_[hit]);
        at = hit + 1;
      }
      if (out.size() + (text_.size() - at) >= capacity_) {
        messages_.Say("Script is too large after replacing %s!", name.c_str());
        return false;
      }
    }
    out.append(text_, at, npos);
    text_.swap(out);

    text_.erase(p, lineEnd - p);
    p = text_.find("#define", p);
  }
  return true;
}

}  // namespace Script
