# Runs the real recogniser and codec over real tracks: about 15 s of processor
# time, which a busy machine can stretch well past the default limit.
set_tests_properties(meeting_processor PROPERTIES TIMEOUT 360)
