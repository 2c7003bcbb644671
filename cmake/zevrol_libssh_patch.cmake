# Puts our channel_rcv_data (cmake/libssh/channel_rcv_data.c) in place of
# libssh's own in src/channels.c: cmake -DSOURCE_DIR=<libssh source>
# -DREPLACEMENT=<file> -P zevrol_libssh_patch.cmake. libssh's copies each
# data packet twice before a channel's callback sees it (into a string, then
# into the channel's buffer); ours hands the callback the packet's bytes and
# copies only what it leaves. Running it again changes nothing.
set(file ${SOURCE_DIR}/src/channels.c)
file(READ ${file} text)
# Ours starts with its helpers, before the function: a source patched once
# is patched again from there.
string(FIND "${text}" "/* Zevrol's channel_rcv_data" begin)
if(begin EQUAL -1)
  string(FIND "${text}" "SSH_PACKET_CALLBACK(channel_rcv_data)\n{" begin)
endif()
string(FIND "${text}" "SSH_PACKET_CALLBACK(channel_rcv_eof)" end)
if(begin EQUAL -1 OR end EQUAL -1 OR NOT end GREATER begin)
  message(FATAL_ERROR "${file} has no channel_rcv_data followed by channel_rcv_eof: "
    "cmake/libssh/channel_rcv_data.c was written for libssh 0.12.2 and must be checked against this one")
endif()
file(READ ${REPLACEMENT} replacement)
string(SUBSTRING "${text}" 0 ${begin} head)
string(SUBSTRING "${text}" ${end} -1 tail)
file(WRITE ${file} "${head}${replacement}${tail}")
