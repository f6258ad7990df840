# cmake -DSOURCE=... -DEXAMPLE=... -DOUTPUT=... -P MakeHelp.cmake
# The help's text with the example script in place of its "@EXAMPLE@" line.
cmake_minimum_required(VERSION 3.16)
file(READ "${SOURCE}" text)
file(READ "${EXAMPLE}" example)
string(FIND "${text}" "@EXAMPLE@\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE} has no @EXAMPLE@ line")
endif()
string(REPLACE "@EXAMPLE@\n" "${example}" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
