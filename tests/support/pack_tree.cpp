/*
 * Packs a directory tree behind a stub into an output container by planning and writing a pack
 * request, with allow_no_program set.
 */
#include "support/pack_tree.h"

#include "container_plan.h"
#include "container_writer.h"

void pack_container(const boost::filesystem::path& stub, const boost::filesystem::path& tree,
                    const boost::filesystem::path& output) {
    pack_request request;
    request.stub = stub;
    request.tree = tree;
    request.output = output;
    request.allow_no_program = true;
    write_container(plan_container(request));
}
