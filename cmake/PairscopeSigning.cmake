# Run by CPack after it has staged and stripped the files and before it zips them
# (CPACK_PRE_BUILD_SCRIPTS), so that the zips hold the signed files: strip would
# break a signature added before it. Signs Pairscope.exe, PairscopeCheck.exe and
# quelt_CAM.dll with an
# Authenticode signature (SHA-256, osslsigncode) when the environment names a key:
#
#   PAIRSCOPE_SIGN_KEY and PAIRSCOPE_SIGN_CERT   a PEM private key and its certificate
#                                                (chain), or
#   PAIRSCOPE_SIGN_PKCS12                        a PKCS#12 file holding both;
#   PAIRSCOPE_SIGN_PASSWORD_FILE                 (optional) the file whose first line is
#                                                the key's password;
#   PAIRSCOPE_SIGN_TIMESTAMP_URL                 (optional) a time-stamp authority.
#
# Without them it does nothing and the release is unsigned. The key is named by its
# path only: it is read by osslsigncode alone and never copied, printed or written
# into the build or package folders, and a password goes through a file, never on a
# command line that other users' `ps` shows.
#
# Beside the zips, in the package folder, it writes what lets anyone check a signed
# release against an unsigned rebuild of its commit:
#   <zip name>-Pairscope.exe.sig, <zip name>-PairscopeCheck.exe.sig,
#   <zip name>-quelt_CAM.dll.sig
#       the detached signatures (DER PKCS#7, as osslsigncode extract-signature writes
#       and attach-signature takes back);
#   SHA256SUMS-unsigned-<arch>
#       the SHA-256 of the three files as built, before signing, in sha256sum's format.
# Without a time-stamp authority the signing time is SOURCE_DATE_EPOCH, so that
# signing one build twice with one key gives the same bytes; a time stamp comes from
# the authority at signing time, and then only attaching the published signature
# gives the released bytes again.
#
# scripts/verify-release rebuilds a release's commit unsigned and packages it once more
# with PAIRSCOPE_SIGN_ATTACH naming the folder of the downloaded release: then each
# file gets the published detached signature attached instead of a new one, and a
# genuine release's zips come out byte for byte. A signature that does not fit the
# rebuilt file is attached all the same (osslsigncode writes the file and says
# "MISMATCH"): the comparison with the download then names the file, and
# `osslsigncode verify` rejects it.
set(_key "$ENV{PAIRSCOPE_SIGN_KEY}")
set(_cert "$ENV{PAIRSCOPE_SIGN_CERT}")
set(_pkcs12 "$ENV{PAIRSCOPE_SIGN_PKCS12}")
set(_password_file "$ENV{PAIRSCOPE_SIGN_PASSWORD_FILE}")
set(_timestamp_url "$ENV{PAIRSCOPE_SIGN_TIMESTAMP_URL}")
set(_attach_from "$ENV{PAIRSCOPE_SIGN_ATTACH}")
if(_key STREQUAL "" AND _cert STREQUAL "" AND _pkcs12 STREQUAL "" AND _attach_from STREQUAL "")
  return()
endif()

if(NOT _attach_from STREQUAL "")
  if(NOT _key STREQUAL "" OR NOT _cert STREQUAL "" OR NOT _pkcs12 STREQUAL "")
    message(FATAL_ERROR "signing: PAIRSCOPE_SIGN_ATTACH attaches published signatures, "
                        "it takes no key")
  endif()
  if(NOT IS_DIRECTORY "${_attach_from}")
    message(FATAL_ERROR "signing: PAIRSCOPE_SIGN_ATTACH names no folder")
  endif()
elseif(NOT _pkcs12 STREQUAL "")
  if(NOT _key STREQUAL "" OR NOT _cert STREQUAL "")
    message(FATAL_ERROR "signing: give PAIRSCOPE_SIGN_PKCS12, or PAIRSCOPE_SIGN_KEY and "
                        "PAIRSCOPE_SIGN_CERT, not both")
  endif()
  set(_credentials -pkcs12 "${_pkcs12}")
  set(_named PAIRSCOPE_SIGN_PKCS12)
elseif(_key STREQUAL "" OR _cert STREQUAL "")
  message(FATAL_ERROR "signing: PAIRSCOPE_SIGN_KEY and PAIRSCOPE_SIGN_CERT go together")
else()
  set(_credentials -certs "${_cert}" -key "${_key}")
  set(_named PAIRSCOPE_SIGN_KEY PAIRSCOPE_SIGN_CERT)
endif()
foreach(_variable IN LISTS _named ITEMS PAIRSCOPE_SIGN_PASSWORD_FILE)
  if(NOT "$ENV{${_variable}}" STREQUAL "" AND NOT EXISTS "$ENV{${_variable}}")
    message(FATAL_ERROR "signing: ${_variable} names no file")
  endif()
endforeach()
if(NOT _password_file STREQUAL "")
  list(APPEND _credentials -readpass "${_password_file}")
endif()
if(_timestamp_url STREQUAL "")
  set(_time -time ${CPACK_PAIRSCOPE_SOURCE_DATE_EPOCH})
else()
  set(_time -ts "${_timestamp_url}")
endif()

find_program(PAIRSCOPE_OSSLSIGNCODE osslsigncode)
if(NOT PAIRSCOPE_OSSLSIGNCODE)
  message(FATAL_ERROR "signing: osslsigncode is not installed (bash scripts/install-deps)")
endif()

# Each signed file, the component folder it is staged in and the zip it goes into.
set(_signed
  "application|Pairscope.exe|${CPACK_ARCHIVE_APPLICATION_FILE_NAME}"
  "application|PairscopeCheck.exe|${CPACK_ARCHIVE_APPLICATION_FILE_NAME}"
  "simulator|quelt_CAM.dll|${CPACK_ARCHIVE_SIMULATOR_FILE_NAME}")
set(_unsigned_sums "")
foreach(_entry IN LISTS _signed)
  string(REPLACE "|" ";" _entry "${_entry}")
  list(GET _entry 0 _component)
  list(GET _entry 1 _name)
  list(GET _entry 2 _zip)
  set(_staged "${CPACK_TEMPORARY_DIRECTORY}/${_component}/${_name}")
  if(NOT EXISTS "${_staged}")
    message(FATAL_ERROR "signing: ${_name} is not staged in ${CPACK_TEMPORARY_DIRECTORY}/${_component}")
  endif()
  file(SHA256 "${_staged}" _hash)
  string(APPEND _unsigned_sums "${_hash}  ${_name}\n")

  set(_out "${_staged}.signed")
  file(REMOVE "${_out}")
  if(NOT _attach_from STREQUAL "")
    set(_published "${_attach_from}/${_zip}-${_name}.sig")
    if(NOT EXISTS "${_published}")
      message(FATAL_ERROR "signing: no detached signature ${_published} to attach")
    endif()
    # Its exit status also says whether the certificate chains up to the machine's
    # CAs, which a self-signed or foreign certificate does not: the file it writes is
    # what counts here, and scripts/verify-release checks the signature on its own.
    execute_process(COMMAND ${PAIRSCOPE_OSSLSIGNCODE} attach-signature -sigin "${_published}"
                            -in "${_staged}" -out "${_out}"
                    OUTPUT_VARIABLE _said ERROR_VARIABLE _said)
    if(NOT EXISTS "${_out}")
      message(FATAL_ERROR "attaching ${_published} to ${_name} failed:\n${_said}")
    endif()
  else()
    # osslsigncode's own messages name files and errors, never the key's contents.
    execute_process(COMMAND ${PAIRSCOPE_OSSLSIGNCODE} sign -h sha256 ${_credentials} ${_time}
                            -in "${_staged}" -out "${_out}"
                    RESULT_VARIABLE _failed OUTPUT_VARIABLE _said ERROR_VARIABLE _said)
    if(_failed)
      file(REMOVE "${_out}")
      message(FATAL_ERROR "signing ${_name} failed:\n${_said}")
    endif()
  endif()
  set(_sig "${CPACK_PACKAGE_DIRECTORY}/${_zip}-${_name}.sig")
  file(REMOVE "${_sig}")
  execute_process(COMMAND ${PAIRSCOPE_OSSLSIGNCODE} extract-signature -in "${_out}" -out "${_sig}"
                  RESULT_VARIABLE _failed OUTPUT_VARIABLE _said ERROR_VARIABLE _said)
  if(_failed)
    message(FATAL_ERROR "extracting the signature of ${_name} failed:\n${_said}")
  endif()
  # The zip entry takes the staged file's permissions: keep those the install rule set.
  file(RENAME "${_out}" "${_staged}")
  file(CHMOD "${_staged}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  message(STATUS "signed ${_name}; its detached signature: ${_sig}")
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS-unsigned-${CPACK_PAIRSCOPE_ARCH}" "${_unsigned_sums}")
