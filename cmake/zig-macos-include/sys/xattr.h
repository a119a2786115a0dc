/* The macOS extended-attribute calls, which the macOS headers that Zig 0.11
 * carries lack (libSystem has them). Only the Zig cross build sees this
 * header, after every header of the toolchain's own; on a Mac the SDK's
 * <sys/xattr.h> is used. The prototypes and flags are those of the getxattr(2),
 * setxattr(2), listxattr(2) and removexattr(2) manual pages. */
#ifndef MKCOMPONENT_ZIG_MACOS_SYS_XATTR_H
#define MKCOMPONENT_ZIG_MACOS_SYS_XATTR_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#define XATTR_NOFOLLOW 0x0001
#define XATTR_CREATE 0x0002
#define XATTR_REPLACE 0x0004
#define XATTR_NOSECURITY 0x0008
#define XATTR_NODEFAULT 0x0010
#define XATTR_SHOWCOMPRESSION 0x0020
#define XATTR_MAXNAMELEN 127

#ifdef __cplusplus
extern "C" {
#endif

ssize_t getxattr(const char* path, const char* name, void* value, size_t size, uint32_t position,
                 int options);
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size, uint32_t position,
                  int options);
int setxattr(const char* path, const char* name, const void* value, size_t size, uint32_t position,
             int options);
int fsetxattr(int fd, const char* name, const void* value, size_t size, uint32_t position,
              int options);
int removexattr(const char* path, const char* name, int options);
int fremovexattr(int fd, const char* name, int options);
ssize_t listxattr(const char* path, char* names, size_t size, int options);
ssize_t flistxattr(int fd, char* names, size_t size, int options);

#ifdef __cplusplus
}
#endif

#endif
