# Makes the sample image: a blank volume filled by the shell's own import.
file(REMOVE ${IMAGE})
execute_process(COMMAND ${MKVOL} ${IMAGE} 1600 SAMPLE RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "prodos-mkvol failed: ${made}")
endif()
set(script ${IMAGE}.script)
# The texts with their line ends made the Apple II's, the program by its
# NAPS name.
file(WRITE ${script} "import -t \"${SAMPLES}/*.txt\"\nimport \"${SAMPLES}/*#*\"\nexit\n")
execute_process(COMMAND ${SHELL} ${IMAGE} INPUT_FILE ${script} RESULT_VARIABLE filled
                OUTPUT_VARIABLE output)
file(REMOVE ${script})
if(NOT filled EQUAL 0)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "filling the sample image failed (${filled}):\n${output}")
endif()
