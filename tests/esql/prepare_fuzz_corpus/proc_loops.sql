create procedure p1(n int, s char(10) default 'x') returning int, char(10);
  define i int;
  for i = 1 to n step 2
    if i = 3 then continue for; elif i > 7 then exit for;
    else return i, s with resume; end if
  end for
  while n > 0 let n = n - 1; end while
end procedure