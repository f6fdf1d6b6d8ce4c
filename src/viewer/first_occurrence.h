// Where an instance first shows in the instance tree: the instances on the
// way from the project down to it, in the order the tree builder walks.
//
//   #1=project -> #2=workplan -> #5=machining_workingstep -> #9=plane
//
// The tree repeats what is shared, so a file of a few thousand instances
// can have a tree of millions of nodes; the search walks each instance at
// most once. An instance whose node repeats below one that was walked before
// adds nothing new, since all it reaches was reached then or stands on the
// current path, where the builder ends its branch anyway.
#pragma once

#include <functional>
#include <vector>

class cct_FileScope;
class cct_Instance;
class cct_Type;

// The instances from the root (the project) to target, both included, on
// the path of target's first node in the builder's walk order; empty when
// the tree never shows target. mayLead, when given, tells which instances
// can refer, directly or through others, to target: the walk skips the
// others, so that it visits only what can lead there.
std::vector<const cct_Instance*> PathToFirstOccurrence(
    const cct_FileScope* scope, const cct_Instance* target,
    const std::function<bool(const cct_Instance*)>& mayLead = {});
// The same below root, the project instance the tree starts from
// (FindProjectInstance), for a caller that keeps it.
std::vector<const cct_Instance*> PathToFirstOccurrence(
    const cct_Type* root, const cct_Instance* target,
    const std::function<bool(const cct_Instance*)>& mayLead = {});
