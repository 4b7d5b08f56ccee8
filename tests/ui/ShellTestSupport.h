#pragma once
// One application as main() builds it, over a model with real services, a
// library folder of its own and the test doubles of the model harness. The
// delegate's termination is recorded instead of ending the test.
#include "AppTestSupport.h"
#include "app/AppModel.h"
#include "app/ApplicationDelegate.h"
#include "shell/ApplicationShell.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

// A model that also counts the notification actions handed to it.
class CountingModel : public AppModel {
public:
    using AppModel::AppModel;
    void handleMeetingNotificationAction(const QString& actionIdentifier, const std::optional<QString>& eventID,
                                         const std::optional<QString>& title) override
    {
        handledActions << actionIdentifier + QLatin1Char('|') + eventID.value_or(QString());
        AppModel::handleMeetingNotificationAction(actionIdentifier, eventID, title);
    }
    QStringList handledActions;
};

struct ShellFixture {
    QTemporaryDir dir;
    AppTestHandles handles;
    int terminations = 0;
    bool recordingAtTermination = false;
    std::unique_ptr<ApplicationDelegate> delegate;
    std::unique_ptr<CountingModel> model;
    std::unique_ptr<ApplicationShell> shell;

    // `beforeModel` runs with the delegate alone (e.g. a notification answered early).
    explicit ShellFixture(const std::function<void(ApplicationDelegate&)>& beforeModel = {}, bool realRecorder = false)
    {
        AppTestOptions options;
        options.realRecorder = realRecorder;
        launch(dir.path(), options, beforeModel);
    }
    // One launch over the library in `dataPath`, which outlives it, as the next
    // launch finds it; `options` as the services are built.
    ShellFixture(const QString& dataPath, const AppTestOptions& options) { launch(dataPath, options, {}); }
    void launch(const QString& dataPath, const AppTestOptions& options,
                const std::function<void(ApplicationDelegate&)>& beforeModel)
    {
        delegate = std::make_unique<ApplicationDelegate>([this] {
            ++terminations;
            recordingAtTermination = model && model->isRecording();
        });
        if (beforeModel)
            beforeModel(*delegate);
        model = std::make_unique<CountingModel>(makeTestServices(handles, dataPath + QStringLiteral("/Merivane"), options),
                                                openTestLibrary(dataPath));
        shell = std::make_unique<ApplicationShell>(*qApp, *model, *delegate);
    }
    ~ShellFixture()
    {
        shell.reset();
        model.reset();
        delegate.reset();
    }
};
