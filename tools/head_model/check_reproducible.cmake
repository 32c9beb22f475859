# Runs the head-model generator into OUT_DIR and compares every file it
# writes with the committed copy under SOURCE_DIR.
file(REMOVE_RECURSE ${OUT_DIR})
execute_process(
  COMMAND ${PYTHON} ${SOURCE_DIR}/tools/head_model/generate_head_model.py --out ${OUT_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the head-model generator failed (${result})")
endif()
set(files
  libs/types/generated/head_model_tables.cpp
  libs/types/generated/face_morph_tables.cpp
  libs/types/generated/lash_tables.cpp
  libs/recognizer/generated/contour_correction_tables.cpp
  libs/recognizer/generated/action_units_tables.cpp
  resources/MoMoZOR/head.3308.DA.c30.tm.pca2.86.means.fp16
  resources/MoMoZOR/head.3308.DA.c30.tm.pca2.86.blendshapes.fp16
  resources/MoMoZOR/edgetopology1.ef.i16
  resources/MoMoZOR/edgetopology1.ev.i16)
foreach(f IN LISTS files)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/${f} ${SOURCE_DIR}/${f}
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${f} differs from what the generator writes; run tools/head_model/generate_head_model.py")
  endif()
endforeach()
