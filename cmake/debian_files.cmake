# The files Debian's policy asks of a package beside its documentation, made
# from the sources so that they cannot disagree with them.

include_guard(GLOBAL)

# Writes into DIR: copyright (LICENSE in the machine-readable copyright
# format), changelog (one entry for this version, dated by the build, or by
# SOURCE_DATE_EPOCH where it is set) and lintian-overrides.
function(mkc_write_debian_files dir)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  set(holder "")
  set(text "")
  set(in_text FALSE)
  foreach(line IN LISTS license_lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Permission is hereby granted")
      set(in_text TRUE)
    endif()
    if(in_text)
      if(line STREQUAL "")
        string(APPEND text " .\n")
      else()
        string(APPEND text " ${line}\n")
      endif()
    endif()
  endforeach()
  if(holder STREQUAL "" OR text STREQUAL "")
    message(FATAL_ERROR "LICENSE holds no \"Copyright (c)\" line or no MIT permission text")
  endif()
  file(WRITE ${dir}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${PROJECT_NAME}\n\n"
       "Files: *\nCopyright: ${holder}\nLicense: Expat\n${text}")

  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${dir}/changelog
       "${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Version ${PROJECT_VERSION}.\n\n"
       " -- ${MKCOMPONENT_PACKAGE_CONTACT}  ${date}\n")

  file(WRITE ${dir}/lintian-overrides "mkcomponent: statically-linked-binary [usr/bin/mkcomponent]\n")
endfunction()
