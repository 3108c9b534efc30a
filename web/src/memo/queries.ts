// The memo views' React Query hooks over the store's query options and mutations.

import { useInfiniteQuery, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  createMemoMutationOptions,
  createMemoOnServerMutationOptions,
  deleteMemoMutationOptions,
  infiniteMemosQueryOptions,
  memoCommentsQueryOptions,
  memoDetailQueryOptions,
  memosQueryOptions,
  updateMemoMutationOptions,
  type ListMemosRequest,
} from "../store";

export function useMemos(request: ListMemosRequest = {}, options: { enabled?: boolean } = {}) {
  return useQuery({ ...memosQueryOptions(request), enabled: options.enabled });
}

export function useInfiniteMemos(request: ListMemosRequest = {}, options: { enabled?: boolean } = {}) {
  return useInfiniteQuery({ ...infiniteMemosQueryOptions(request), enabled: options.enabled });
}

export function useMemoDetail(name: string, options: { enabled?: boolean } = {}) {
  return useQuery({ ...memoDetailQueryOptions(name), enabled: options.enabled });
}

export function useMemoComments(name: string, options: { enabled?: boolean } = {}) {
  return useQuery({ ...memoCommentsQueryOptions(name), enabled: options.enabled });
}

export function useCreateMemo() {
  return useMutation(createMemoMutationOptions(useQueryClient()));
}

export function useCreateMemoOnServer() {
  return useMutation(createMemoOnServerMutationOptions(useQueryClient()));
}

export function useUpdateMemo() {
  return useMutation(updateMemoMutationOptions(useQueryClient()));
}

export function useDeleteMemo() {
  return useMutation(deleteMemoMutationOptions(useQueryClient()));
}
