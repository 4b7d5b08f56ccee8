# Run by the test core_writable_data: the core library keeps no mutable state of
# its own with static or thread storage. Whatever the search, the filter or a store
# keeps from one call to the next belongs to an object its owner passes where it
# is needed (the meeting index, an engine): a variable with static or thread
# storage is shared by every caller of the process, which a test cannot reset and
# two owners would quietly share.
#
# nm lists what lies in the library's writable sections (.data, .bss and their
# thread-local kin; the guard of a local made at its first use lies there too).
# Let through, each by name:
#  - what the toolchain and Qt's headers put there on their own;
#  - constants made once at their first use from code alone and never written
#    after: Qt's strings, lists and regular expressions have no compile-time form,
#    so such a constant lies in .bss beside mutable data.
find_program(NM nm)
if(NOT NM)
  message(FATAL_ERROR "nm is missing (binutils)")
endif()
execute_process(COMMAND ${NM} -C --defined-only --format=sysv ${LIBRARY}
                RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE error)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}:\n${error}")
endif()

set(toolchain
  "^(__dso_handle|__TMC_END__|completed\\.[0-9]+|_edata|_end|__bss_start|__data_start|data_start|__tls_guard)$"
  "^DW\\.ref\\."           # the exception types' references of the unwinder
  "^std::"                 # the standard library's own (the waiters of atomic waits)
  "^(QMetaTypeId|QMetaTypeIdQObject|QtPrivate::|QMetaTypeForType|QMetaTypeInterfaceWrapper)")
set(constants
  "^LocalLibraryStore::[A-Za-z]+Name$"
  "^ExtractiveInsightsEngine::(generatorName|noActionsLine|noDecisionsLine|noEvidenceAnswer)$"
  "^Meeting::unreadableTextsMessage$"
  "^SalesPriorityEngine::needsAnalysisDetail$"
  "^FileIO::\\(anonymous namespace\\)::k(Copy|Read|Write|Create)$"
  "^\\(anonymous namespace\\)::(kNotesFile|kMeetingFile|kTranscriptJsonFile|kTranscriptMarkdownFile|cacheFolderName)$"
  "^JsonEnumTable<.*>::table\\(\\)::t$"
  "^JsonCodec<QUuid, void>::decode\\(.*\\)::canonical$"
  "^MeetingFields::forEachPiece<.*\\)::none$"
  "^(NoteTemplate|SalesPlaybook)::builtIns\\(\\)::list$"
  "^\\(anonymous namespace\\)::templateTexts\\(\\)::texts$"
  "^\\(anonymous namespace\\)::(decisionCues|actionCues)\\(\\)::cues$"
  "^\\(anonymous namespace\\)::streamedLines\\(.*\\)::labels$"
  "^FunctionWords::(all\\(\\)::words|contains\\(QStringView\\)::set)$"
  "^SentenceSplitter::speakerLabelLength\\(QStringView\\)::labels$"
  "^CitavoJson::parseDate\\(QString const&\\)::wholeSeconds$"
  "^CitavoIntegrationError::requiredScopes\\(\\)::scopes$"
  "^MeetingStore::salvageHeadline\\(.*\\)::(start|title)$"
  "^Timestamp::parseIso8601\\(QString const&\\)::re$"
  "^LocalSearchEngine::meetingSubtitle\\(Timestamp\\) const::(quoted|weekday|spaces)$"
  "^LargePages::size\\(\\)::pageSize$"
  "^FileIO::\\(anonymous namespace\\)::wholeInPageCache\\(int, long long\\)::pageSize$")

string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(refused)
set(seen 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^|]*)\\|[^|]*\\|[^|]*\\|([^|]*)\\|[^|]*\\|[^|]*\\|[ ]*(\\.[A-Za-z0-9_.]+)")
    continue()
  endif()
  string(STRIP "${CMAKE_MATCH_1}" name)
  string(STRIP "${CMAKE_MATCH_2}" type)
  set(section "${CMAKE_MATCH_3}")
  if(NOT section MATCHES "^\\.(data|bss|tdata|tbss)" OR section MATCHES "^\\.data\\.rel\\.ro")
    continue()
  endif()
  math(EXPR seen "${seen} + 1")
  # The guard of a local made at its first use goes with it.
  string(REGEX REPLACE "^guard variable for " "" object "${name}")
  set(allowed FALSE)
  foreach(pattern IN LISTS toolchain constants)
    if(object MATCHES "${pattern}")
      set(allowed TRUE)
      break()
    endif()
  endforeach()
  if(NOT allowed)
    list(APPEND refused "  ${section} ${type} ${name}")
  endif()
endforeach()
if(seen EQUAL 0)
  message(FATAL_ERROR "nm listed nothing writable in ${LIBRARY}: the check would pass on anything")
endif()
if(refused)
  list(LENGTH refused n)
  string(REPLACE ";" "\n" refused "${refused}")
  message(FATAL_ERROR "${LIBRARY} holds ${n} writable variables of its own with static or thread storage:\n${refused}")
endif()
message(STATUS "No mutable data of our own in ${LIBRARY} (${seen} writable symbols, each let through by name)")
