"""Derived facts of one flavour (DDS sizes, protobuf field types, ...).

Every module of this package is handed to the templates as a global under its
own name (`dds.max_size(struct)`), so a flavour's knowledge lives in one small
module beside the model rather than in the templates.
"""
