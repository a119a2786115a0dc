#include "platform/fs/replace/temporary_file.hpp"
#include "platform/windows_text.hpp"

#include <aclapi.h>
#include <windows.h>

namespace mkc {
namespace {

// The ACL is explicit when it is protected from inheritance or has an
// entry of its own; an inherited one the new file gets by itself.
bool isExplicit(PACL acl, SECURITY_DESCRIPTOR_CONTROL control) {
    if ((control & SE_DACL_PROTECTED) != 0) {
        return true;
    }
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (::GetAce(acl, i, &entry) &&
            (static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0) {
            return true;
        }
    }
    return false;
}

// False when the original's explicit DACL cannot be given to the copy.
bool copyExplicitAcl(HANDLE from, HANDLE to) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                          nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool copied = ::GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
    if (copied && isExplicit(acl, control)) {
        const SECURITY_INFORMATION parts =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION);
        copied = ::SetSecurityInfo(to, SE_FILE_OBJECT, parts, nullptr, nullptr, acl, nullptr) ==
                 ERROR_SUCCESS;
    }
    ::LocalFree(descriptor);
    return copied;
}

} // namespace

Result<Way> TemporaryFile::carryOver() {
    // The attributes a user set (hidden, not indexed, ...) stay with the
    // file, as its mode does on POSIX.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = original_.status().dwFileAttributes & kept;
    if (attributes != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = attributes;
        if (!::SetFileInformationByHandle(file_.get(), FileBasicInfo, &basic, sizeof basic)) {
            return failWithSystemError("write", original_.shownPath(), ::GetLastError());
        }
    }
    return copyExplicitAcl(original_.handle(), file_.get()) ? Way::rename : Way::inPlace;
}

// A write on Windows clears nothing that carryOver gave.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Result<Way> TemporaryFile::carryOverAfterContent() {
    return Way::rename;
}

} // namespace mkc
