// Text dumps of a Variant for logs, with the values of sensitive map keys
// masked.

#include <cinttypes>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "common/utils/convert_util.h"
#include "common/variant/variant.h"

namespace base::variant {
namespace {

// Keys whose string values are shown with their middle replaced.
const std::set<std::string>& SensitiveKeys() {
  static const std::set<std::string> keys{"token", "passwd", "password", "auth_token"};
  return keys;
}

// Keys whose string values are never shown at all, not even in part.
bool IsSecretKey(const std::string& key) { return key == "password" || key == "passwd"; }

struct DumpFlags {
  bool sensitive = false;
  bool masked = false;
};

class Dumper {
 public:
  explicit Dumper(const std::set<std::string>& masked_keys) : masked_keys_(masked_keys) {}

  void Dump(const Variant& value, int level, DumpFlags flags) {
    switch (value.type()) {
      case VariantType::kNull:
        out_ << "null";
        break;
      case VariantType::kBoolean:
        out_ << (value.AsBoolean() ? "true" : "false") << "\n";
        break;
      case VariantType::kString:
        out_ << '"' << MaskedText(value.AsCStr(), flags) << "\"\n";
        break;
      case VariantType::kWString:
        break;
      case VariantType::kInt32:
      case VariantType::kUint32:
      case VariantType::kInteger:
      case VariantType::kUint64:
        out_ << value.AsInteger() << "ll\n";
        break;
      case VariantType::kDouble:
        out_ << value.AsDouble() << "d\n";
        break;
      case VariantType::kPtr:
        DumpPointer(value.AsPtr());
        break;
      case VariantType::kArray:
        DumpArray(value.AsArray(), level, flags);
        break;
      case VariantType::kMap:
        DumpMap(value.AsMap(), level);
        break;
    }
  }

  std::string Text() const { return out_.str(); }

 private:
  static std::string MaskedText(const std::string& text, DumpFlags flags) {
    if (flags.masked) return util::convert::ConvertMask(text, 0, 0);
    if (flags.sensitive) return util::convert::ConvertSensitiveMask(text);
    return text;
  }

  void DumpPointer(const void* pointer) {
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016" PRIX64,
                  static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
    out_ << "0x" << digits << "\n";
  }

  void Indent(int level) { out_ << std::string(static_cast<size_t>(level) + 1, ' '); }

  void DumpArray(const Variant::Array& array, int level, DumpFlags flags) {
    out_ << "array"
         << ".len:" << array.size() << " => [\n";
    for (size_t i = 0; i < array.size(); ++i) {
      Indent(level);
      out_ << i << ": ";
      Dump(array[i], level + 1, flags);
    }
    out_ << "]\n";
  }

  void DumpMap(const Variant::Map& map, int level) {
    out_ << "map"
         << ".size:" << map.size() << " => {\n";
    for (const auto& [key, value] : map) {
      Indent(level);
      out_ << "'" << key << "': ";
      DumpFlags flags;
      flags.masked = masked_keys_.count(key) != 0 || IsSecretKey(key);
      flags.sensitive = flags.masked || SensitiveKeys().count(key) != 0;
      Dump(value, level + 1, flags);
    }
    out_ << "}\n";
  }

  const std::set<std::string>& masked_keys_;
  std::ostringstream out_;
};

std::string Address(const void* pointer) {
  std::ostringstream out;
  out << std::hex << reinterpret_cast<uintptr_t>(pointer);
  return out.str();
}

std::string DumpText(const Variant& value, const std::set<std::string>& masked_keys) {
  Dumper dumper(masked_keys);
  dumper.Dump(value, 0, DumpFlags{});
  return dumper.Text();
}

}  // namespace

std::string VariantToString(const Variant* value) {
  return VariantToStringWithout(value, std::set<std::string>());
}

std::string VariantToStringWithout(const Variant* value, const std::set<std::string>& masked_keys) {
  if (value == nullptr) return "null";
  std::ostringstream out;
  out << "Variant[" << Address(value) << ", " << std::hex << static_cast<uint32_t>(value->type())
      << "]:" << DumpText(*value, masked_keys);
  return out.str();
}

void DumpVariant(const Variant& value) {
  std::string text =
      "DumpVaraint[" + Address(&value) + "]:\n" + DumpText(value, std::set<std::string>()) + "\n";
  std::printf("%s", text.c_str());
}

}  // namespace base::variant
