# The in-process tests that hold on any host: they need nothing of a host
# but memory, so every build runs them (the Linux build with all its own).
# A host whose own files are real adds the tests that read and write
# through them.
set(DEFMORPH_PORTABLE_TESTS
  failure/run_failure_test.cc
  host/cp437_test.cc
  layout/derivations_test.cc
  screen/presentation_test.cc
  screen/screen_test.cc
  support/exact_decimal_test.cc
  valuetext/decimal_value_test.cc
  valuetext/number_corpus_test.cc
  valuetext/number_parse_test.cc
  valuetext/number_text_powers_test.cc
  valuetext/number_text_test.cc
  valuetext/number_type_test.cc
  valuetext/shortest_text_test.cc
  valuetext/string_space_test.cc)
