// Projects through the test host on a Gmail mailbox of the fake: the folder labels follow.
#include "integration/mailbox/gmail_host.h"

#include <algorithm>

namespace brindlet::testing {
namespace {

// Saves a project, looks up the label made for it and puts a thread into the project. The label id
// found in the middle step is what both later checks search for.
TEST_F(GmailHost, ProjectsBecomeFolderLabels) {
    seed("m1");
    start_gmail();
    const HostAnswer saved =
        invoke("save_projects", {{"projects", {{{"name", "Acme / Beta"}}}}, {"reassign", false}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    const std::int64_t project = saved.json().at(0)["id"];

    const HostAnswer labels = invoke("labels");
    ASSERT_EQ(labels.status, 200) << labels.body;
    std::string label_id;
    std::vector<std::string> names;
    for (const auto& label : labels.json()) {
        names.push_back(label["name"]);
        if (label["name"] == "Folders/Acme - Beta")
            label_id = label["id"];
    }
    // The comparison covers the whole list in order, so the parent label must exist too and an
    // extra label fails. A slash nests Gmail labels, so "Acme / Beta" has to arrive as "Acme -
    // Beta" to stay one level below "Folders".
    EXPECT_EQ(names, (std::vector<std::string>{"Folders", "Folders/Acme - Beta"}));
    ASSERT_FALSE(label_id.empty());

    const HostAnswer set =
        invoke("set_thread_project", {{"threadId", "t-m1"}, {"projectId", project}});
    ASSERT_EQ(set.status, 200) << set.body;
    // The assignment must show in the fake's own labels as well as in the local row read next.
    const auto on_server = server_labels("m1");
    EXPECT_NE(std::find(on_server.begin(), on_server.end(), label_id), on_server.end());
    const HostAnswer local = invoke("thread_local", {{"threadId", "t-m1"}});
    ASSERT_EQ(local.status, 200) << local.body;
    EXPECT_NE(local.json().at(0)["labels"].get<std::string>().find(label_id), std::string::npos)
        << local.body;
}

} // namespace
} // namespace brindlet::testing
