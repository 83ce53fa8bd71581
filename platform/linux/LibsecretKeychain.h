#pragma once
// The keychain over the freedesktop Secret Service (gnome-keyring, KWallet and others), through
// libsecret. Items are kept in the default collection, which stays on this machine; their
// attributes are "service" and "account" under the schema "app.kivvoice.GenericPassword".
//
// libsecret's own store replaces an item whose attributes match; this layer never does. An add
// first looks for an item of the name and answers `duplicateItem` if there is one; otherwise it
// creates a new item without replacing and looks again, and if another writer's item of the name
// appeared meanwhile, it deletes the item it has just made (and nothing else) and answers
// `duplicateItem` too. When writers collide so closely that each sees the other's item, all of
// them remove their own and none keeps one: the next add starts afresh. Since an item made a
// moment ago may still be removed by its writer, a lookup answers with an item only once it is
// the only one of its name and two seconds old (waiting at most four), so that a reader never
// takes up a key that is about to go. An item made long ago is answered at once.
//
// No Secret Service on the session bus, or no session bus, is `notAvailable`; a keyring that is
// locked and stays locked after the service's unlock prompt is `interactionNotAllowed`. There is
// no fallback to a file.
#include "platform/Keychain.h"

namespace kiv {

class LibsecretKeychain final : public Keychain {
 public:
  std::expected<std::string, KeychainStatus> copyGenericPassword(const KeychainItemName& name) override;
  KeychainStatus addGenericPassword(const KeychainItemName& name, std::string_view data) override;
};

}  // namespace kiv
