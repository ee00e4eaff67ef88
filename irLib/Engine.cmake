# The convolution engine, built once per GPU flavour.
set(QM_IRLIB_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/AutoResetEvent.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DeferredRelease.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SampleRing.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DiagnosticCopy.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ImpulseResponse.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SpectraCache.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SourceCache.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConvolverInput.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Convolver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PairedSums.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LongPartitionConvolver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MultichannelConvolver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/InputHistory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HistoryCatchUp.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SwapCrossfade.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ResponseLoading.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RateChangeConversion.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PreparationHelper.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PriorityInheritanceMutex.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WorkerPriority.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ResponseBuilder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DryDelay.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/OutputMix.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/AudioHandOver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConvolverThread.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HeadConvolver.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HeadSegment.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ResponseShape.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ResponsePreview.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PreDelayLine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WetFilter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/StereoWidth.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LevelRamp.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WetPath.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ShapingRebuild.cpp)

# The head of the zero-latency mode runs on the processor in every flavour.
pkg_check_modules(QM_IRLIB_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
find_library(QM_FFTW3F_THREADS fftw3f_threads REQUIRED)

foreach(flavour IN LISTS QUILLMERE_FLAVOURS)
  if(NOT TARGET qm_gpu_${flavour})
    message(STATUS "qm_irlib_${flavour}: qm_gpu_${flavour} not defined, engine skipped")
    continue()
  endif()
  add_library(qm_irlib_${flavour} STATIC ${QM_IRLIB_SOURCES})
  target_include_directories(qm_irlib_${flavour} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qm_irlib_${flavour} PUBLIC qm_kernels_${flavour} qm_gpu_${flavour} qm_wav qm_trace
                        Threads::Threads PkgConfig::QM_IRLIB_FFTW3F ${QM_FFTW3F_THREADS})
endforeach()
