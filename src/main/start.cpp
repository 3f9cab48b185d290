#include "main/start.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/say.hpp"
#include "commands/dispatch.hpp"
#include "desktop/downloads.hpp"
#include "desktop/notify.hpp"
#include "desktop/update.hpp"
#include "desktop/window.hpp"
#include "main/launch.hpp"
#include "main/run_event.hpp"
#include "main/setup.hpp"
#include "shell/autostart.hpp"

namespace wenlox {

bool removes_places(std::span<const std::string> arguments) {
    return std::ranges::find(arguments, kRemovePlaces) != arguments.end();
}

namespace {

struct ContextJob {
    const MakeContext* make;
    context::Assets assets;
    std::optional<std::expected<context::Context, std::string>> made;
};

void* make_context(void* given) {
    auto& job = *static_cast<ContextJob*>(given);
    try {
        job.made = (*job.make)(std::move(job.assets));
    } catch (const std::exception& error) {
        job.made = std::unexpected(std::string(error.what()));
    }
    return nullptr;
}

}  // namespace

std::expected<std::expected<context::Context, std::string>, std::string> on_context_thread(
    const MakeContext& make, context::Assets assets) {
    // A thread of the system's own: std::jthread cannot be given a stack size.
    ContextJob job{.make = &make, .assets = std::move(assets), .made = std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int failed = pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread{};
    if (failed == 0) failed = pthread_create(&thread, &attributes, &make_context, &job);
    pthread_attr_destroy(&attributes);
    if (failed != 0) return std::unexpected(base::error_text(failed));
    pthread_join(thread, nullptr);
    return std::move(*job.made);
}

shell::Result<std::unique_ptr<shell::Application>> build(shell::Builder& builder,
                                                         const context::Context& context) {
    if (auto valid = context::validate(context); !valid) return std::unexpected(std::move(valid.error()));
    std::string scheme;
    const auto& plugins = context.settings.plugins;
    if (plugins.contains("deep-link")) {
        const auto& desktop = plugins.at("deep-link").value("desktop", base::Json::object());
        if (const auto schemes = desktop.find("schemes"); schemes != desktop.end() && !schemes->empty())
            scheme = schemes->front().get<std::string>();
    }
    return builder.build(shell::Blueprint{
        .permissions = context.permissions,
        .scheme = std::move(scheme),
        .assets = context.assets.stored(),
        // Expanded afresh at every request, never kept plain.
        .pages = [assets = context.assets](std::string_view path) { return assets.get(path); }});
}

int start(std::span<const std::string> arguments, shell::Builder& builder, std::shared_ptr<Services> services,
          const MakeContext& make, context::Assets assets) {
    const std::vector<std::string> launch(arguments.begin(), arguments.end());
    const std::weak_ptr<Services> weak = services;

    builder.plugin(shell::plugin::SingleInstance{
        .on_second_launch = [weak](shell::App& app, std::vector<std::string> given, std::string folder) {
            if (const auto services = weak.lock()) on_second_launch(app, *services, given, folder);
        }});
    builder.plugin(shell::plugin::Opener{.link_script = false});
    builder.plugin(shell::plugin::DeepLink{});
    builder.plugin(shell::plugin::Updater{});
    builder.plugin(shell::plugin::Dialogs{});
    builder.plugin(shell::plugin::LoginItem{.arguments = {std::string(shell::kStartHidden)}});

    builder.invoke_handler([](shell::App& app) { return commands::handler(app); });

    builder.manage(std::make_shared<desktop::update::Pending>());
    builder.manage(std::make_shared<desktop::downloads::Saved>());
    builder.manage(std::make_shared<desktop::notify::Notify>());
    builder.manage(std::make_shared<desktop::update::Checking>());
    builder.manage(std::make_shared<desktop::window::Shape>());
    builder.manage(std::make_shared<desktop::window::Pinned>());

    builder.setup([launch, weak](shell::App& app) -> shell::Result<void> {
        const auto services = weak.lock();
        if (!services) return {};
        return wenlox::setup(app, launch, services);
    });

    auto made = on_context_thread(make, std::move(assets));
    if (!made) {
        base::say(kNoContextThread, made.error());
        return 1;
    }
    if (!*made) {
        base::say(kContextFailed, made->error());
        return kContextStatus;
    }
    auto application = build(builder, **made);
    if (!application) {
        base::say(kBuildFailed, application.error());
        return 1;
    }
    const int code = (*application)->run([weak](shell::App& app, const shell::RunEvent& event) {
        if (const auto services = weak.lock()) on_run_event(app, *services, event);
    });
    // What the services started uses the application: it ends first.
    services.reset();
    return code;
}

}  // namespace wenlox
