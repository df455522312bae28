// The in-memory registry of the native tests.

#include <map>
#include <utility>

#include "AsciiCase.h"
#include "Exceptions.h"
#include "Registry.h"
#include "RegistryStandIn.h"
#include "Unicode.h"

namespace {

using RegistryStandIn::View;

struct Value {
  uint32_t type;
  std::string data;
};

// Names compare as the registry compares them: without regard to ASCII case.
std::u16string Folded(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) c = UpperAscii(c);
  return folded;
}

// path and view are set by OpenKey, so that SubkeyNames can work from the pointer in key_ alone.
struct Key {
  std::map<std::u16string, Value> values;
  std::u16string path;
  RegistryStandIn::View view = RegistryStandIn::View::Native64;
};

// A std::map keeps its elements in place as others are added, so the address that an open
// TRegistry holds stays valid while tests add keys.
struct Registry {
  std::map<std::pair<View, std::u16string>, Key> keys;
  bool writeGranted = false;
  int openKeys = 0;
};

Registry& State() {
  static Registry registry;
  return registry;
}

std::u16string KeyPath(std::u16string_view path) {
  if (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  return Folded(path);
}

// KeyRead (0x20019) shares no bit with this mask; KeyAllAccess (0xF003F) does.
constexpr uint32_t WriteRights = 0x0002 | 0x0004 | 0x0020 | 0x10000 | 0x40000 | 0x80000;

}  // namespace

namespace RegistryStandIn {

// Call it with no key open: the Keys that open TRegistry objects point to are destroyed, and the
// count of open keys restarts at zero.
void Clear() { State() = Registry{}; }

// Indexing creates a missing key and leaves an existing one with its values. Parent keys are not
// created.
void AddKey(View view, std::u16string_view path) { State().keys[{view, KeyPath(path)}]; }

void SetValue(View view, std::u16string_view path, std::u16string_view name, uint32_t type, std::string data) {
  State().keys[{view, KeyPath(path)}].values[Folded(name)] = Value{type, std::move(data)};
}

void SetString(View view, std::u16string_view path, std::u16string_view name, std::u16string_view text,
               uint32_t type) {
  std::string data;
  // Each unit is stored low byte first, with a NUL at the end: the text A becomes the bytes 41 00
  // 00 00.
  for (char16_t unit : std::u16string(text) + u'\0') {
    data += static_cast<char>(unit & 0xFF);
    data += static_cast<char>(unit >> 8);
  }
  SetValue(view, path, name, type, std::move(data));
}

void GrantWriteAccess(bool granted) { State().writeGranted = granted; }

int OpenKeys() { return State().openKeys; }

}  // namespace RegistryStandIn

bool TRegistry::OpenKey(RootKey root, std::u16string_view path) {
  CloseKey();
  Registry& registry = State();
  if (root == RootKey::LocalMachine && (access_ & WriteRights) != 0 && !registry.writeGranted) return false;
  const View view = (access_ & KeyWow64View32) != 0 ? View::Wow64View32 : View::Native64;
  // root is not part of the lookup, so both roots find the same keys.
  const auto found = registry.keys.find({view, KeyPath(path)});
  if (found == registry.keys.end()) return false;
  found->second.path = found->first.second;
  found->second.view = view;
  key_ = reinterpret_cast<intptr_t>(&found->second);
  ++registry.openKeys;
  return true;
}

RegistryText TRegistry::ReadString(std::u16string_view name) {
  const auto& values = reinterpret_cast<const Key*>(key_)->values;
  const auto found = values.find(Folded(name));
  if (found == values.end() || found->second.data.empty()) return {};
  const Value& value = found->second;
  if (value.type != RegistryStandIn::RegSz && value.type != RegistryStandIn::RegExpandSz) {
    throw ERegistryException("Invalid data type for '" + Utf16ToUtf8(name) + "'");
  }
  std::u16string text;
  // An odd last byte is passed over.
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(value.data[i]) |
                                            (static_cast<unsigned char>(value.data[i + 1]) << 8));
    if (unit == 0) break;
    text += unit;
  }
  return {text, value.type == RegistryStandIn::RegExpandSz};
}

std::vector<std::u16string> TRegistry::SubkeyNames() {
  const Key& key = *reinterpret_cast<const Key*>(key_);
  // The trailing backslash keeps SOFT\APPLE from counting as a key below SOFT\APP.
  const std::u16string prefix = key.path + u'\\';
  std::vector<std::u16string> names;
  for (const auto& entry : State().keys) {
    const auto& place = entry.first;
    if (place.first != key.view || place.second.rfind(prefix, 0) != 0) continue;
    const std::u16string name = place.second.substr(prefix.size());
    // Below A, the key A\B gives B, while A\B\C is skipped even where A\B was not added itself.
    // Names come back in their folded form.
    if (name.find(u'\\') == std::u16string::npos) names.push_back(name);
  }
  return names;
}

void TRegistry::CloseKey() {
  // Closing twice lowers the count once.
  if (key_ != 0) --State().openKeys;
  key_ = 0;
}
