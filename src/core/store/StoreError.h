#pragma once
// The failures of the two library stores, each with the Spanish text the user sees.
#include "records/LocalJSONCoding.h"

#include <QString>

class StoreError {
public:
    enum class Kind {
        invalidFileName,               // a track or directory name that is not one plain file name
        applicationSupportUnavailable, // no user data folder to hold the library
        fileSystem,                    // creating, listing, reading, writing or copying failed
        unreadableFile,                // a file's JSON could not be read as its record
        unencodable,                   // a value could not be written as JSON (a non-finite number)
        unreadableFileKept,            // a save refused so that a file that could not be read is not overwritten
        refusedFile,                   // a link, a special file or an oversized file, never read or followed
        folderOfAnotherMeeting,        // a save refused: the meeting's folder holds another meeting
        libraryMissing,                // a save refused: the library folder was moved or deleted while in use
        meetingMissing,                // a save refused: the meeting's folder or file was moved or deleted
        unreadableTranscript,          // a save refused: the meeting's transcript in memory could not be read
        duplicateMeeting,              // a folder holding the same meeting as another one (a copy): not listed
    };

    StoreError() = default;

    static StoreError invalidFileName(const QString& name) { return {Kind::invalidFileName, name, {}}; }
    static StoreError applicationSupportUnavailable() { return {Kind::applicationSupportUnavailable, {}, {}}; }
    // `reason` is the system's own explanation (e.g. "No space left on device").
    static StoreError fileSystem(const QString& action, const QString& path, const QString& reason);
    static StoreError unreadableFile(const QString& path, const JsonError& error) { return {Kind::unreadableFile, path, error.description()}; }
    static StoreError unencodable(const QString& path, const JsonError& error) { return {Kind::unencodable, path, error.description()}; }
    static StoreError unreadableFileKept(const QString& path) { return {Kind::unreadableFileKept, path, {}}; }
    // Worded like fileSystem: the action, the path and why it was refused.
    static StoreError refusedFile(const QString& action, const QString& path, const QString& reason);
    // `path` is the meeting's folder.
    static StoreError folderOfAnotherMeeting(const QString& path) { return {Kind::folderOfAnotherMeeting, path, {}}; }
    // `path` is the library folder, where it was.
    static StoreError libraryMissing(const QString& path) { return {Kind::libraryMissing, path, {}}; }
    // `path` is the meeting's folder.
    static StoreError meetingMissing(const QString& path) { return {Kind::meetingMissing, path, {}}; }
    // `path` is the meeting's folder, whose files are kept as they are.
    static StoreError unreadableTranscript(const QString& path) { return {Kind::unreadableTranscript, path, {}}; }
    // `path` is the copy's folder, `keptPath` the folder whose meeting is listed.
    static StoreError duplicateMeeting(const QString& path, const QString& keptPath)
    {
        return {Kind::duplicateMeeting, path, keptPath};
    }

    Kind kind() const { return m_kind; }
    // The rejected name for invalidFileName; otherwise the file or folder concerned.
    const QString& subject() const { return m_subject; }
    QString description() const;

    bool operator==(const StoreError&) const = default;

private:
    StoreError(Kind kind, QString subject, QString detail)
        : m_kind(kind), m_subject(std::move(subject)), m_detail(std::move(detail)) {}

    Kind m_kind = Kind::fileSystem;
    QString m_subject;
    QString m_detail;
};
