# Installs a copy of the example front-end project (tests/e2e/fixture) with
# real pnpm, for the end-to-end tests and the demo. Script mode only: include
# it from a script run with `cmake -P`.
#
# Everything the tools write goes below TOOLS: a Node.js installed with npm
# when the one on PATH is too old for the project's tools, a pnpm installed
# with npm when none is on PATH, pnpm's store and metadata cache, npm's cache,
# and a HOME of their own (Storybook and pnpm write settings and state there).
# Call mkc_isolate_tool_home(TOOLS) first so that later commands inherit that
# HOME.

include_guard(GLOBAL)

# The Node.js that vite 8 and vitest 4 need (their "engines": ^20.19 || >=22.12).
set(MKC_MINIMUM_NODE_VERSION 20.19.0)
# The Node.js installed where the one on PATH is older (Debian 12 ships 18.20):
# the npm package "node" of that version, whose install fetches the matching
# "node-<os>-<cpu>" package, a plain Node build, from the same registry.
set(MKC_NODE_PACKAGE_VERSION 24.24.0)

# Points HOME and the XDG directories into TOOLS for this script and the
# commands it starts: without this, Storybook writes ~/.storybook and pnpm
# writes its state file in the user's home, or wherever XDG_* points. The
# user's ~/.npmrc is still read, so a registry set there is still used.
function(mkc_isolate_tool_home tools)
  if(NOT DEFINED ENV{npm_config_userconfig} AND NOT DEFINED ENV{NPM_CONFIG_USERCONFIG}
     AND EXISTS "$ENV{HOME}/.npmrc")
    set(ENV{npm_config_userconfig} "$ENV{HOME}/.npmrc")
  endif()
  # pnpm's own check for a newer pnpm: a request and a banner nobody asked for.
  set(ENV{npm_config_update_notifier} false)
  set(home "${tools}/home")
  file(MAKE_DIRECTORY "${home}")
  set(ENV{HOME} "${home}")
  set(ENV{XDG_CONFIG_HOME} "${home}/.config")
  set(ENV{XDG_CACHE_HOME} "${home}/.cache")
  set(ENV{XDG_DATA_HOME} "${home}/.local/share")
  set(ENV{XDG_STATE_HOME} "${home}/.local/state")
endfunction()

# The pnpm version the project pins in its "packageManager" field
# ("pnpm@10.34.10", possibly followed by "+sha512..."), so a pnpm we install
# ourselves is the one the lockfile was made with.
function(mkc_pinned_pnpm_version source out_var)
  file(READ "${source}/package.json" manifest)
  string(JSON package_manager GET "${manifest}" packageManager)
  if(NOT package_manager MATCHES "^pnpm@([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "${source}/package.json pins no pnpm version: ${package_manager}")
  endif()
  set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The version NODE prints without its "v", or "" when it does not run.
function(mkc_node_version node out_var)
  execute_process(COMMAND "${node}" --version OUTPUT_VARIABLE version
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  string(REGEX REPLACE "^v" "" version "${version}")
  if(NOT status EQUAL 0)
    set(version "")
  endif()
  set(${out_var} "${version}" PARENT_SCOPE)
endfunction()

# Installs MKC_NODE_PACKAGE_VERSION with NPM into TOOLS/node, unless it is
# there already. Sets <prefix>_NODE to its node, or <prefix>_REASON to why not.
function(mkc_install_node npm tools prefix)
  set(local_node "${tools}/node/node_modules/node/bin/node")
  if(EXISTS "${local_node}")
    mkc_node_version("${local_node}" local_version)
    if(local_version STREQUAL MKC_NODE_PACKAGE_VERSION)
      set(${prefix}_NODE "${local_node}" PARENT_SCOPE)
      return()
    endif()
  endif()
  message(STATUS "Installing Node.js ${MKC_NODE_PACKAGE_VERSION} with npm into ${tools}/node")
  file(REMOVE_RECURSE "${tools}/node")
  file(MAKE_DIRECTORY "${tools}/node")
  execute_process(
    COMMAND "${npm}" install --prefix "${tools}/node" --cache "${tools}/npm-cache"
            --no-audit --no-fund --no-package-lock --loglevel=error
            "node@${MKC_NODE_PACKAGE_VERSION}"
    RESULT_VARIABLE npm_status)
  mkc_node_version("${local_node}" local_version)
  if(NOT npm_status EQUAL 0 OR NOT local_version STREQUAL MKC_NODE_PACKAGE_VERSION)
    set(${prefix}_REASON
        "npm could not install Node.js ${MKC_NODE_PACKAGE_VERSION} (status ${npm_status})"
        PARENT_SCOPE)
    return()
  endif()
  set(${prefix}_NODE "${local_node}" PARENT_SCOPE)
endfunction()

# Finds, or installs with npm, a Node.js new enough for the project's tools
# and the project's pnpm, and puts their directories first on this script's
# PATH, which the commands it starts inherit. Sets <prefix>_STATUS to "ready",
# <prefix>_PNPM to the pnpm program and <prefix>_PATH to the directories put
# first (":"-separated); or <prefix>_STATUS to "failed" and <prefix>_REASON to
# why, with what to install.
function(mkc_find_or_install_pnpm source tools prefix)
  set(${prefix}_STATUS failed PARENT_SCOPE)
  set(install_hint "install Debian's nodejs and npm (the README's install line)")
  find_program(node_program node NO_CACHE)
  if(NOT node_program)
    set(${prefix}_REASON "node is not on PATH, so neither pnpm nor npm can run: ${install_hint}"
        PARENT_SCOPE)
    return()
  endif()
  find_program(npm_program npm NO_CACHE)
  set(path_prefix "")

  mkc_node_version("${node_program}" node_version)
  if(node_version VERSION_LESS MKC_MINIMUM_NODE_VERSION)
    if(NOT npm_program)
      set(${prefix}_REASON
          "the project's tools need Node.js ${MKC_MINIMUM_NODE_VERSION} or newer, ${node_program} is '${node_version}', and there is no npm to install one with: ${install_hint}"
          PARENT_SCOPE)
      return()
    endif()
    message(STATUS "${node_program} is '${node_version}', older than the ${MKC_MINIMUM_NODE_VERSION} the project's tools need")
    mkc_install_node("${npm_program}" "${tools}" node)
    if(NOT node_NODE)
      set(${prefix}_REASON "${node_REASON}" PARENT_SCOPE)
      return()
    endif()
    get_filename_component(path_prefix "${node_NODE}" DIRECTORY)
  endif()

  find_program(pnpm_program pnpm NO_CACHE)
  if(NOT pnpm_program)
    mkc_pinned_pnpm_version("${source}" version)
    set(pnpm_program "${tools}/pnpm/node_modules/.bin/pnpm")
    set(local_version "")
    if(EXISTS "${pnpm_program}")
      execute_process(COMMAND "${pnpm_program}" --version OUTPUT_VARIABLE local_version
                      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE local_status)
    endif()
    if(NOT local_version STREQUAL version)
      if(NOT npm_program)
        set(${prefix}_REASON "neither pnpm nor npm is on PATH: ${install_hint}" PARENT_SCOPE)
        return()
      endif()
      message(STATUS "pnpm is not on PATH: installing pnpm ${version} with npm into ${tools}/pnpm")
      file(REMOVE_RECURSE "${tools}/pnpm")
      file(MAKE_DIRECTORY "${tools}/pnpm")
      execute_process(
        COMMAND "${npm_program}" install --prefix "${tools}/pnpm" --cache "${tools}/npm-cache"
                --no-audit --no-fund --no-package-lock --loglevel=error "pnpm@${version}"
        RESULT_VARIABLE npm_status)
      if(NOT npm_status EQUAL 0 OR NOT EXISTS "${pnpm_program}")
        set(${prefix}_REASON "npm could not install pnpm ${version} (status ${npm_status})"
            PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()

  get_filename_component(pnpm_directory "${pnpm_program}" DIRECTORY)
  if(path_prefix STREQUAL "")
    set(path_prefix "${pnpm_directory}")
  else()
    string(APPEND path_prefix ":${pnpm_directory}")
  endif()
  set(ENV{PATH} "${path_prefix}:$ENV{PATH}")
  set(${prefix}_STATUS ready PARENT_SCOPE)
  set(${prefix}_PNPM "${pnpm_program}" PARENT_SCOPE)
  set(${prefix}_PATH "${path_prefix}" PARENT_SCOPE)
endfunction()

# Replaces PROJECT by a fresh copy of SOURCE, leaving out what an install or a
# run in SOURCE itself may have left there.
function(mkc_copy_project source project)
  file(REMOVE_RECURSE "${project}")
  file(MAKE_DIRECTORY "${project}")
  file(COPY "${source}/" DESTINATION "${project}"
       PATTERN node_modules EXCLUDE
       PATTERN storybook-static EXCLUDE
       PATTERN storybook-index.json EXCLUDE)
endfunction()

# Installs the copy's dependencies exactly as locked; returns pnpm's status.
function(mkc_install_project pnpm project tools out_var)
  execute_process(
    COMMAND "${pnpm}" install --frozen-lockfile --store-dir "${tools}/pnpm-store"
            --cache-dir "${tools}/pnpm-cache"
    WORKING_DIRECTORY "${project}"
    RESULT_VARIABLE status)
  set(${out_var} "${status}" PARENT_SCOPE)
endfunction()
