// The one source of each platform folder's link check: the folder's own units come from its
// archive, whole.
