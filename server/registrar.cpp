#include "server/registrar.h"

#include <new>
#include <string>

#include "platform/registry.h"
#include "platform/registry_tree.h"

namespace vellaac {

namespace {

using Key = vellaac::ScopedKey;

HKEY root_handle(rgs::Root root) {
    switch (root) {
        case rgs::Root::kClassesRoot:
            return HKEY_CLASSES_ROOT;
        case rgs::Root::kCurrentUser:
            return HKEY_CURRENT_USER;
        case rgs::Root::kLocalMachine:
            return HKEY_LOCAL_MACHINE;
        case rgs::Root::kUsers:
            return HKEY_USERS;
        case rgs::Root::kCurrentConfig:
            return HKEY_CURRENT_CONFIG;
    }
    return HKEY_CLASSES_ROOT;
}

bool named_like(const std::string& name, const char* word) {
    if (name.size() != std::char_traits<char>::length(word)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

LONG set_value(HKEY key, const char* name, const rgs::Value& value) {
    if (value.type == rgs::ValueType::kDword) {
        const BYTE data[4] = {static_cast<BYTE>(value.number), static_cast<BYTE>(value.number >> 8),
                              static_cast<BYTE>(value.number >> 16),
                              static_cast<BYTE>(value.number >> 24)};
        return RegSetValueExA(key, name, 0, REG_DWORD, data, sizeof data);
    }
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                          static_cast<DWORD>(value.text.size() + 1));
}

LONG register_key(HKEY parent, const rgs::Key& key) {
    if (key.force_remove) {
        const LONG error = vellaac::delete_registry_tree(parent, key.name.c_str());
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return error;
    }
    Key opened;
    LONG error = RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, &opened.handle);
    if (error == ERROR_ACCESS_DENIED) {
        error = RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_READ, &opened.handle);
    }
    if (error == ERROR_FILE_NOT_FOUND) {
        error = RegCreateKeyExA(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_READ | KEY_WRITE, nullptr, &opened.handle, nullptr);
    }
    if (error != ERROR_SUCCESS) return error;
    if (key.has_default) {
        error = set_value(opened.handle, nullptr, key.default_value);
        if (error != ERROR_SUCCESS) return error;
    }
    for (const rgs::Value& value : key.values) {
        error = set_value(opened.handle, value.name.c_str(), value);
        if (error != ERROR_SUCCESS) return error;
    }
    for (const rgs::Key& child : key.children) {
        error = register_key(opened.handle, child);
        if (error != ERROR_SUCCESS) return error;
    }
    return ERROR_SUCCESS;
}

bool keeps_something_below(const rgs::Key& key) {
    for (const rgs::Key& child : key.children) {
        if (child.no_remove || keeps_something_below(child)) return true;
    }
    return false;
}

LONG unregister_key(HKEY parent, const rgs::Key& key) {
    LONG first_error = ERROR_SUCCESS;
    {
        Key opened;
        LONG error =
            RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, &opened.handle);
        if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) return error;
        for (const rgs::Value& value : key.values) {
            error = RegDeleteValueA(opened.handle, value.name.c_str());
            if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND &&
                first_error == ERROR_SUCCESS) {
                first_error = error;
            }
        }
        for (const rgs::Key& child : key.children) {
            error = unregister_key(opened.handle, child);
            if (error != ERROR_SUCCESS && first_error == ERROR_SUCCESS) first_error = error;
        }
    }
    if (key.no_remove || named_like(key.name, "CLSID") || named_like(key.name, "TYPELIB")) {
        return first_error;
    }
    // A NoRemove key below must survive, so this key may only go once empty.
    const LONG error = keeps_something_below(key)
                           ? RegDeleteKeyA(parent, key.name.c_str())
                           : vellaac::delete_registry_tree(parent, key.name.c_str());
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND &&
        !(error == ERROR_ACCESS_DENIED && keeps_something_below(key)) &&
        first_error == ERROR_SUCCESS) {
        first_error = error;
    }
    return first_error;
}

LONG unregister_root(const rgs::RootBlock& block) {
    LONG first_error = ERROR_SUCCESS;
    for (const rgs::Key& key : block.keys) {
        const LONG error = unregister_key(root_handle(block.root), key);
        if (error != ERROR_SUCCESS && first_error == ERROR_SUCCESS) first_error = error;
    }
    return first_error;
}

}  // namespace

HRESULT apply_registry_script(std::string_view script_text,
                              const std::vector<rgs::Replacement>& replacements,
                              RegistrarMode mode) {
    try {
        std::string expanded;
        rgs::Script script;
        if (!rgs::expand(script_text, replacements, &expanded, nullptr) ||
            !rgs::parse(expanded, &script, nullptr)) {
            return DISP_E_EXCEPTION;
        }
        if (mode == RegistrarMode::kUnregister) {
            LONG first_error = ERROR_SUCCESS;
            for (const rgs::RootBlock& block : script.roots) {
                const LONG error = unregister_root(block);
                if (error != ERROR_SUCCESS && first_error == ERROR_SUCCESS) first_error = error;
            }
            return HRESULT_FROM_WIN32(first_error);
        }
        for (const rgs::RootBlock& block : script.roots) {
            for (const rgs::Key& key : block.keys) {
                const LONG error = register_key(root_handle(block.root), key);
                if (error != ERROR_SUCCESS) {
                    unregister_root(block);
                    return HRESULT_FROM_WIN32(error);
                }
            }
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace vellaac
